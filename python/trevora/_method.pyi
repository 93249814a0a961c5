# Stubs of trevora.Method.
import os
from typing import Any, Optional, Union

MethodName = Union[str, os.PathLike[str]]

def methods_folder() -> str: ...

class Method:
    rack_types: tuple[int, int, int, int]
    rinse: int
    standards: int
    rinse_time: int
    down_time: int
    default_vial: int
    down_value: int
    description: str
    name: Optional[str]
    path: Optional[str]
    warnings: list[str]
    def __init__(self, rack_types: tuple[int, int, int, int] | list[int] = ..., rinse: int | bool = ...,
                 standards: int | bool = ..., rinse_time: int = ..., down_time: int = ..., default_vial: int = ...,
                 down_value: int = ..., description: str = ..., name: Optional[str] = ...,
                 path: Optional[str] = ..., warnings: list[str] = ...) -> None: ...
    def settings(self) -> dict[str, Any]: ...
    def check(self) -> None: ...
    @classmethod
    def load(cls, name_or_path: MethodName) -> "Method": ...
    def save(self, name_or_path: Optional[MethodName] = None) -> str: ...
