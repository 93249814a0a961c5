"""trevora.racks: the four racks of a method, which vials each holds, and where a vial goes (the
rack, and the TRAY= and POS= the sampler is sent), by the same rules the module follows."""

import dataclasses
import operator

from . import _trevora
from ._errors import UsageError
from ._method import Method


def _vial_number(vial):
    if isinstance(vial, str):
        text = vial.strip()
        if not text.isdigit():
            raise UsageError(f"vial {vial!r} is not a whole number of 0 or more")
        return int(text)
    if isinstance(vial, bool):
        raise UsageError(f"vial {vial!r} is not a whole number")
    try:
        number = operator.index(vial)
    except TypeError:
        raise UsageError(f"vial {vial!r} is not a whole number") from None
    if number < 0 or number > 2 ** 31 - 1:
        raise UsageError(f"vial {number} is not one a rack holds (0 or more)")
    return number


@dataclasses.dataclass(frozen=True)
class Rack:
    number: int          # 1 to 4
    type: int            # the rack type of the method
    capacity: int        # positions: 21, 24, 40, 60 or 90
    first_vial: int      # vials are numbered through the racks in order, from 1
    last_vial: int
    first_position: int  # the sampler positions of the rack's first and last vial
    last_position: int

    def holds(self, vial):
        return self.first_vial <= vial <= self.last_vial


@dataclasses.dataclass(frozen=True)
class VialPlace:
    vial: int       # as asked
    injected: int   # the vial the module injects (above the racks' total it takes total - 1)
    rack: int       # 1 to 4
    place: int      # from 1, within the rack
    position: int   # the sampler position
    pos_value: int  # the number POS= carries: position - 1
    tray: int       # the number TRAY= carries: the rack's capacity


class Racks(tuple):
    """The four racks of a method, in order, with the total and where a vial goes."""

    def __new__(cls, rack_types):
        self = super().__new__(cls, (Rack(**rack) for rack in _trevora._rack_layout(list(rack_types))))
        self._rack_types = list(rack_types)
        return self

    @property
    def total(self):
        return self[-1].last_vial if self else 0

    def holds(self, vial):
        """True when a rack holds the vial as asked: 1 to the total."""
        return 1 <= vial <= self.total

    def locate(self, vial):
        """Where the vial goes, clamped first as the module clamps it."""
        return VialPlace(**_trevora._locate_vial(self._rack_types, _vial_number(vial)))


def racks(method):
    """The racks of a method: a trevora.Method, or a method name or path to load."""
    if not isinstance(method, Method):
        method = Method.load(method)
    return Racks(method.rack_types)
