"""trevora.Method: one method file's settings, read, made, checked and written as the trevora
program does."""

import dataclasses
import os

from . import _trevora


def _method_file_name(name_or_path):
    """A str is a method name or a path as the trevora program takes it; a path object is a path."""
    if isinstance(name_or_path, str):
        return name_or_path
    if isinstance(name_or_path, os.PathLike):
        raw = os.fspath(name_or_path)
        path = os.path.abspath(raw)
        if os.path.basename(raw) in ("", ".", ".."):
            # A folder, not a file (Path("") is "."): given with its slash, so that it is refused
            # as "folder/" is, and never taken as the file "<folder>.tx500" beside it.
            path = os.path.join(path, "")
        return path
    raise TypeError(f"a method is named by a str or a path, not {type(name_or_path).__name__}")


def methods_folder():
    """The folder a method name is looked up in: $TREVORA_METHODS, else the user's data folder."""
    return _trevora._methods_folder()


@dataclasses.dataclass
class Method:
    """An autosampler method: the settings of one method file.

    Method(rack_types=(0, 2, 3, 4), rinse=1, rinse_time=10, down_time=5, down_value=50) makes one;
    Method.load(name) reads one; method.save(name) writes it. The settings are checked as the
    trevora program checks them: four rack types of 0 to 4, integers of 32 bits.
    """

    rack_types: tuple = (0, 0, 0, 0)
    rinse: int = 0
    standards: int = 0
    rinse_time: int = 0
    down_time: int = 0
    default_vial: int = 1
    down_value: int = 0
    description: str = ""
    # Where it was read from, and what the reader passed over; not part of the settings.
    name: str = dataclasses.field(default=None, compare=False)
    path: str = dataclasses.field(default=None, compare=False)
    warnings: list = dataclasses.field(default_factory=list, compare=False, repr=False)

    _SETTINGS = ("rack_types", "rinse", "standards", "rinse_time", "down_time", "default_vial", "down_value",
                 "description")

    def __post_init__(self):
        if not isinstance(self.rack_types, str):
            try:
                self.rack_types = tuple(self.rack_types)
            except TypeError:
                pass
        self.check()

    def settings(self):
        """The settings as a dict, keyed as in the method file."""
        return {key: getattr(self, key) for key in self._SETTINGS}

    def check(self):
        """Raises MethodError naming the key when a setting is not one the method file takes."""
        _trevora._check_method(self.settings())

    @classmethod
    def load(cls, name_or_path):
        """Reads a method: a name in the methods folder ("Plasma screen"), or a path."""
        name = _method_file_name(name_or_path)
        loaded = _trevora._load_method(os.fsencode(name))
        # Taken as the module loaded it, unchecked: a rack type outside 0 to 4 (21 positions, as
        # the sampler counts it) loads and injects, though making or saving one is refused.
        method = cls.__new__(cls)
        values = dict(loaded["fields"], name=name, path=loaded["path"], warnings=loaded["warnings"])
        values["rack_types"] = tuple(values["rack_types"])
        for field in dataclasses.fields(cls):
            setattr(method, field.name, values[field.name] if field.name in values else field.default)
        return method

    def save(self, name_or_path=None):
        """Writes the method, whole or not at all; returns the file written. Without an argument,
        to the file it was read from. A name or path the trevora program would not write (empty, a
        hidden file, a control character, a folder) raises MethodError and writes nothing."""
        if name_or_path is None:
            if self.path is None:
                raise TypeError("save() needs a method name or path: this method was not read from a file")
            name_or_path = self.path
        name = _method_file_name(name_or_path)
        self.path = _trevora._save_method(os.fsencode(name), self.settings())
        self.name = name
        return self.path
