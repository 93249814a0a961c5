# Stubs of trevora.racks.
from typing import Union

from ._method import Method, MethodName

class Rack:
    number: int
    type: int
    capacity: int
    first_vial: int
    last_vial: int
    first_position: int
    last_position: int
    def holds(self, vial: int) -> bool: ...

class VialPlace:
    vial: int
    injected: int
    rack: int
    place: int
    position: int
    pos_value: int
    tray: int

class Racks(tuple[Rack, ...]):
    def __new__(cls, rack_types: tuple[int, int, int, int] | list[int]) -> "Racks": ...
    @property
    def total(self) -> int: ...
    def holds(self, vial: int) -> bool: ...
    def locate(self, vial: int) -> VialPlace: ...

def racks(method: Union[Method, MethodName]) -> Racks: ...
