"""trevora.Sampler: one TX-500, opened as the trevora program opens it, with injections, sample
runs, the start pulse and the probe sent home. Every call waits with the GIL released, on a
thread of the session's own; Ctrl-C makes the sampler safe before KeyboardInterrupt goes on."""

import collections.abc
import contextlib
import dataclasses
import enum
import gc
import os
import threading
import weakref

from . import _trevora
from ._errors import CommunicationsError, Error, MethodError, RefusedError, UsageError
from ._method import Method, _method_file_name
from ._racks import Racks, _vial_number
from ._signals import ending_signals_made_safe


class Outcome(enum.Enum):
    """How a call that reached the sampler ended."""
    INJECTED = "injected"        # every command acknowledged
    DONE = "done"                # the same, for the start pulse and the probe sent home
    REFUSED = "refused"          # a command was not acknowledged after its three sends
    NO_ANSWER = "no_answer"      # the sampler stopped answering
    INTERRUPTED = "interrupted"  # cut short (Ctrl-C); the sampler was made safe
    NOT_LOADED = "not_loaded"    # the method did not load: nothing was sent
    NOT_RUN = "not_run"          # not reached


@dataclasses.dataclass(frozen=True)
class Exchange:
    """One send of a command line and what came back: answer None when none came in time."""
    line: str     # the command, without its carriage return
    answer: str   # the answer line, or None
    send: int     # from 1: which send of the command (a repeat after a time-out counts too)
    time: float   # when it came back, on the clock of time.monotonic()


@dataclasses.dataclass
class Injection:
    """How one call ended: an injection of a vial, or (method and vial None) the start pulse or
    the probe sent home."""
    outcome: Outcome
    method: str = None
    vial: int = None
    seconds: float = 0.0
    exchanges: list = dataclasses.field(default_factory=list)
    command: str = None   # REFUSED: the command; NO_ANSWER: the last command sent
    answer: str = None    # REFUSED: the sampler's last answer to it
    detail: str = None    # NO_ANSWER, NOT_LOADED: why
    left: str = None      # REFUSED, NO_ANSWER: what may still be set at the sampler ("" when nothing)
    safe_stop: dict = None  # INTERRUPTED: what was sent to leave the sampler safe

    @property
    def lines(self):
        """The command lines in the order they went out, each send once."""
        return [exchange.line for exchange in self.exchanges]


# The module's link and port are the process's own: one open sampler at a time. Held weakly, so
# that a sampler the script drops without close is closed as it goes and lets the next one open.
_open_sampler = None


def _registered_sampler():
    """The sampler registered as open, while it lives, or None."""
    return _open_sampler() if _open_sampler is not None else None


def _sampler_open_now():
    """The open sampler of this process, or None. One that nothing reaches any more but a
    reference cycle (a callback that refers back to it) is collected and so closed first."""
    if _registered_sampler() is None:
        return None
    gc.collect()
    return _registered_sampler()


# The process a child was forked from while its sampler was open: the module's link in the child
# is a copy of that process's, on the same port, and is never used (its port is the parent's).
_forked_from = None


def _after_fork_in_child():
    global _forked_from
    sampler = _registered_sampler()
    if sampler is not None and _forked_from is None:
        _forked_from = sampler._pid


os.register_at_fork(after_in_child=_after_fork_in_child)


def _forked_error(pid):
    return Error(f"this process was forked from process {pid} while that process had the sampler open: the "
                 "sampler's link is that process's, and a forked child neither uses it nor opens its own",
                 hint="let the process that opened the sampler make its calls, or start the child afresh "
                      "(multiprocessing's 'spawn' or 'forkserver' start method, or subprocess)")


def _sample_fields(sample):
    """(method, vial) from a tuple, a mapping or an object with .method and .vial."""
    if isinstance(sample, collections.abc.Mapping):
        return sample["method"], sample["vial"]
    if isinstance(sample, (tuple, list)) and len(sample) == 2:
        return sample[0], sample[1]
    if hasattr(sample, "method") and hasattr(sample, "vial"):
        return sample.method, sample.vial
    raise UsageError(f"a sample is (method, vial), a mapping or an object with .method and .vial, not {sample!r}")


@contextlib.contextmanager
def _naming_sample(number):
    """A sample that is not one (UsageError, MethodError) says which of the list it is: "sample 40: ..."."""
    try:
        yield
    except (UsageError, MethodError) as error:
        if not error.args or not str(error.args[0]).startswith(f"sample {number}: "):
            error.args = (f"sample {number}: {error.args[0] if error.args else ''}",) + tuple(error.args[1:])
        raise


class Sampler:
    """The TX-500 on port (a device path, or a trevora.Simulator), else the Port of the registry,
    else, only with simulator=True, the built-in simulated sampler. registry and methods name
    the registry file and the methods folder for as long as the sampler is open, as the trevora
    program's --registry and --methods do. on_exchange, when set, is called with each Exchange."""

    def __init__(self, port=None, *, simulator=False, registry=None, methods=None, on_exchange=None):
        global _open_sampler
        if _forked_from is not None:
            raise _forked_error(_forked_from)
        if _sampler_open_now() is not None:
            raise Error("a sampler is open already in this process: close it first (the link is the process's own)")
        if port is not None and hasattr(port, "port") and not isinstance(port, (str, os.PathLike)):
            port = port.port
        device = os.fspath(port) if port is not None else ""
        self.on_exchange = on_exchange
        self.last = None  # the Injection of the last call, also when it raised
        # One call at a time: a call from another thread waits for the one under way, whose
        # exchanges the session gathers until it ends (re-entrant: on_exchange may call too).
        self._call_lock = threading.RLock()
        self._pid = os.getpid()
        self._session = _trevora._Session()
        self._saved_environment = {}
        self._set_environment("TREVORA_REGISTRY", registry)
        self._set_environment("TREVORA_METHODS", methods)
        try:
            location = self._session.open(os.fsencode(device), bool(simulator), self._on_event)
        except BaseException:
            self._restore_environment()
            raise
        _open_sampler = weakref.ref(self)
        self.device = location["device"]
        self.source = location["source"]  # "option", "registry" or "simulator"
        self.registry = location["registry"]

    # --- what a script calls ---

    def inject(self, method, vial):
        """Injects the vial with the method (a name in the methods folder, a path, or a loaded
        trevora.Method). RefusedError or CommunicationsError when the sampler does not do it."""
        name, number = self._checked(method, vial)
        return self._finish(self._call(name, number, "inject", os.fsencode(name), number))

    def run(self, samples, *, keep_going=False):
        """Yields an Injection for each sample ((method, vial), a mapping, or an object with
        .method and .vial). Stops at the first refusal or silence by raising it, unless
        keep_going, when that sample's Injection says so and the run goes on. A list is checked
        whole before anything is sent."""
        if isinstance(samples, collections.abc.Sequence):
            for number, sample in enumerate(samples, 1):
                with _naming_sample(number):
                    self._checked(*_sample_fields(sample))
        for number, sample in enumerate(samples, 1):
            with _naming_sample(number):
                method, vial = _sample_fields(sample)
            try:
                with _naming_sample(number):
                    injection = self.inject(method, vial)
            except (RefusedError, CommunicationsError) as error:
                if not keep_going:
                    raise
                yield error.injection
            except MethodError as error:
                if not keep_going:
                    raise
                yield Injection(Outcome.NOT_LOADED, method=str(method), vial=_vial_number(vial), detail=str(error))
            else:
                yield injection

    def pulse(self):
        """The start pulse: "SET AUX=1", one second, "RES AUX=1"."""
        return self._finish(self._call(None, None, "pulse"))

    def stop(self):
        """The probe home: "HOME"."""
        return self._finish(self._call(None, None, "stop"))

    def close(self):
        """Closes the port. A call under way on another thread ends first, and a call from another
        thread waits for the close and is then told the sampler is closed."""
        with self._call_lock:
            self._close_alone()

    def _close_alone(self):
        global _open_sampler
        if self._session is None:
            return
        try:
            self._session.close()
        finally:
            self._session = None
            if _open_sampler is not None and _registered_sampler() in (self, None):
                _open_sampler = None
            self._restore_environment()

    @property
    def closed(self):
        return self._session is None

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    # --- inside ---

    def _checked(self, method, vial):
        """The method's file name and the vial's number, once the method loads (MethodError naming
        file, line and key when not) and one of its racks holds the vial (0: no vial)."""
        if isinstance(method, Method):
            if method.path is None:
                raise UsageError("this Method was not read from a file: save() it first, then inject it")
            name, loaded = method.path, Method.load(method.path)
        else:
            name = _method_file_name(method)
            loaded = Method.load(name)
        number = _vial_number(vial)
        layout = Racks(loaded.rack_types)
        if number != 0 and not layout.holds(number):
            raise UsageError(f"vial {number} is not in the racks of method {name}: they hold vials 1 to {layout.total}")
        return name, number

    def _set_environment(self, key, value):
        if value is None:
            return
        self._saved_environment[key] = os.environ.get(key)
        os.environ[key] = os.path.abspath(os.fspath(value))

    def _restore_environment(self):
        for key, value in self._saved_environment.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        self._saved_environment = {}

    def _call(self, method, vial, name, *arguments):
        """The Injection of the session's call name; the one of a call cut short (KeyboardInterrupt,
        or the script's on_exchange raised) is kept as self.last before the exception goes on. A
        SIGTERM, SIGHUP or SIGQUIT left at its default cuts the call short the same way, and then
        ends the process by that signal; a SIGTSTP (Ctrl-Z) stops it, and the call raises
        KeyboardInterrupt once it goes on."""
        with self._call_lock:
            return self._call_alone(method, vial, name, *arguments)

    def _call_alone(self, method, vial, name, *arguments):
        if self._session is None:
            raise Error("the sampler is closed")
        if self._pid != os.getpid():
            raise _forked_error(self._pid)
        self.last = None
        on_event = self._on_event if self.on_exchange is not None else None
        with ending_signals_made_safe():
            try:
                result = getattr(self._session, name)(*arguments, on_event)
            except BaseException:
                result = self._session.last_result
                self.last = (Injection(Outcome.INTERRUPTED, method=method, vial=vial) if result is None
                             else self._injection(result, method, vial))
                raise
            self.last = self._injection(result, method, vial)
        return self.last

    def _on_event(self, line, answer, send, time):
        """Hands each exchange to on_exchange, in order, while the call runs."""
        on_exchange = self.on_exchange
        if on_exchange is not None:
            on_exchange(Exchange(line, answer, send, time))

    def _injection(self, result, method, vial):
        injection = Injection(Outcome(result["outcome"]), method=method, vial=vial, seconds=result["seconds"],
                              exchanges=[Exchange(*exchange) for exchange in result["exchanges"]],
                              command=result["command"] or None,
                              answer=result["answer"] or None, detail=result["detail"] or None,
                              safe_stop=result["safe_stop"] if result["safe_stop"]["ran"] else None)
        if injection.outcome in (Outcome.REFUSED, Outcome.NO_ANSWER):
            injection.left = result["left"]
        if injection.outcome is Outcome.NO_ANSWER:
            injection.command = result["last_sent"] or None
        return injection

    def _finish(self, injection):
        """The injection, or the exception its outcome calls for."""
        method = injection.method
        outcome = injection.outcome
        left = f"; {injection.left}" if injection.left else ""
        if outcome is Outcome.REFUSED:
            raise RefusedError(f"the sampler refused {injection.command!r}: it answered {injection.answer!r}{left}",
                               command=injection.command, answer=injection.answer, injection=injection)
        if outcome is Outcome.NO_ANSWER:
            raise CommunicationsError(f"the sampler did not answer: {injection.detail}{left}",
                                      command=injection.command, injection=injection)
        if outcome is Outcome.NOT_LOADED:
            raise MethodError(f"method {method} did not load: {injection.detail}", file=method)
        if outcome is Outcome.INTERRUPTED:
            raise KeyboardInterrupt("the call was interrupted; the sampler was made safe")
        return injection
