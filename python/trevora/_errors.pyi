# Stubs of the exceptions.
from typing import Any, Optional

class Error(Exception):
    hint: Optional[str]
    def __init__(self, message: str, *, hint: Optional[str] = ...) -> None: ...

class MethodError(Error):
    file: Optional[str]
    line: int
    column: int
    key: Optional[str]
    reason: str
    def __init__(self, message: str, *, file: Optional[str] = ..., line: int = ..., column: int = ...,
                 key: Optional[str] = ..., reason: Optional[str] = ..., hint: Optional[str] = ...) -> None: ...

class UsageError(Error, ValueError): ...

class PortError(Error): ...

class CommunicationsError(Error):
    command: Optional[str]
    injection: Any
    def __init__(self, message: str, *, command: Optional[str] = ..., injection: Any = ...,
                 hint: Optional[str] = ...) -> None: ...

class RefusedError(Error):
    command: Optional[str]
    answer: Optional[str]
    injection: Any
    def __init__(self, message: str, *, command: Optional[str] = ..., answer: Optional[str] = ...,
                 injection: Any = ..., hint: Optional[str] = ...) -> None: ...
