# Stubs of trevora.Sampler.
import enum
import os
from typing import Any, Callable, Iterable, Iterator, Mapping, Optional, Protocol, Union

from ._method import Method, MethodName
from ._trevora import Simulator

class Outcome(enum.Enum):
    INJECTED = "injected"
    DONE = "done"
    REFUSED = "refused"
    NO_ANSWER = "no_answer"
    INTERRUPTED = "interrupted"
    NOT_LOADED = "not_loaded"
    NOT_RUN = "not_run"

class Exchange:
    line: str
    answer: Optional[str]
    send: int
    time: float
    def __init__(self, line: str, answer: Optional[str], send: int, time: float) -> None: ...

class Injection:
    outcome: Outcome
    method: Optional[str]
    vial: Optional[int]
    seconds: float
    exchanges: list[Exchange]
    command: Optional[str]
    answer: Optional[str]
    detail: Optional[str]
    left: Optional[str]
    safe_stop: Optional[dict[str, Any]]
    @property
    def lines(self) -> list[str]: ...

class _SampleObject(Protocol):
    method: Union[Method, MethodName]
    vial: Union[int, str]

Sample = Union[tuple[Union[Method, MethodName], Union[int, str]], Mapping[str, Any], _SampleObject]

class Sampler:
    on_exchange: Optional[Callable[[Exchange], object]]
    last: Optional[Injection]
    device: str
    source: str
    registry: str
    def __init__(self, port: Union[str, os.PathLike[str], Simulator, None] = None, *, simulator: bool = False,
                 registry: Union[str, os.PathLike[str], None] = None,
                 methods: Union[str, os.PathLike[str], None] = None,
                 on_exchange: Optional[Callable[[Exchange], object]] = None) -> None: ...
    def inject(self, method: Union[Method, MethodName], vial: Union[int, str]) -> Injection: ...
    def run(self, samples: Iterable[Sample], *, keep_going: bool = False) -> Iterator[Injection]: ...
    def pulse(self) -> Injection: ...
    def stop(self) -> Injection: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> "Sampler": ...
    def __exit__(self, *exc_info: Any) -> bool: ...
