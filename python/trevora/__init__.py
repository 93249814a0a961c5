"""trevora: the Talvane TX-500 autosampler from Python.

    import trevora
    with trevora.Sampler(simulator=True) as sampler:
        injection = sampler.inject("Plasma screen", 12)
        print(injection.outcome, injection.seconds)

Methods are files (trevora.Method); the sampler is opened as the trevora program opens it
(trevora.Sampler: a port, else the registry's Port, else the simulated sampler when asked);
trevora.Simulator runs a simulated sampler in the script's own process for trying scripts
without hardware. Every failure derives from trevora.Error.
"""

from ._errors import CommunicationsError, Error, MethodError, PortError, RefusedError, UsageError
from ._method import Method, methods_folder
from ._sampler import Exchange, Injection, Outcome, Sampler
from ._racks import Rack, VialPlace, racks
from ._trevora import PortInfo, Simulator, SimulatorState, TranscriptEntry, ports

__all__ = [
    "CommunicationsError",
    "Error",
    "Exchange",
    "Injection",
    "Method",
    "MethodError",
    "Outcome",
    "PortError",
    "PortInfo",
    "Rack",
    "RefusedError",
    "Sampler",
    "Simulator",
    "SimulatorState",
    "TranscriptEntry",
    "UsageError",
    "VialPlace",
    "methods_folder",
    "ports",
    "racks",
]
