from typing import Optional

class Error(Exception): ...

class MethodError(Error):
    file: Optional[str]
    line: int
    column: int
    key: Optional[str]
    reason: str
    def __init__(self, message: str, *, file: Optional[str] = ..., line: int = ..., column: int = ...,
                 key: Optional[str] = ..., reason: Optional[str] = ...) -> None: ...

class CommunicationsError(Error):
    command: Optional[str]
    device: Optional[str]
    def __init__(self, message: str, *, command: Optional[str] = ..., device: Optional[str] = ...) -> None: ...

class RefusedError(Error):
    command: Optional[str]
    answer: Optional[str]
    def __init__(self, message: str, *, command: Optional[str] = ..., answer: Optional[str] = ...) -> None: ...
