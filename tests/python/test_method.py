"""trevora.Method: method files read, made, checked and written as the trevora program does."""

import os
import pathlib

import pytest

import trevora

GOOD_TEXT = """kind = "TalvaneTX500"
version = 1
rack_types = [0, 2, 3, 4]
rinse = true
standards = 0
rinse_time = 10
down_time = 5
default_vial = 7
down_value = 50
description = "Plasma screen"
"""


def test_a_method_made_in_python_is_read_back_with_every_setting(methods_dir):
    method = trevora.Method(rack_types=[3, 3, 4, 0], rinse=True, standards=0, rinse_time=12, down_time=3,
                            default_vial=5, down_value=-40, description="Urine, 3 racks")
    path = method.save("Urine")
    assert path == str(methods_dir / "Urine.tx500")
    again = trevora.Method.load("Urine")
    assert again == method
    assert again.rack_types == (3, 3, 4, 0)
    assert again.rinse == 1
    assert again.path == path
    assert "rack_types = [3, 3, 4, 0]" in pathlib.Path(path).read_text()


def test_a_name_is_looked_up_in_the_methods_folder_and_a_path_is_read_as_it_is(methods_dir, tmp_path):
    (methods_dir / "Plasma screen.tx500").write_text(GOOD_TEXT)
    elsewhere = tmp_path / "elsewhere.tx500"
    elsewhere.write_text(GOOD_TEXT.replace("default_vial = 7", "default_vial = 9"))
    assert trevora.Method.load("Plasma screen").default_vial == 7
    assert trevora.Method.load(str(elsewhere)).default_vial == 9
    assert trevora.Method.load(elsewhere).default_vial == 9
    loaded = trevora.Method.load("Plasma screen")
    assert (loaded.rack_types, loaded.rinse, loaded.rinse_time, loaded.down_time, loaded.down_value,
            loaded.description) == ((0, 2, 3, 4), 1, 10, 5, 50, "Plasma screen")


@pytest.mark.parametrize("replace, replacement, key, line", [
    ("rinse_time = 10", 'rinse_time = "ten"', "rinse_time", 6),
    ("down_value = 50", "down_value = 5.5", "down_value", 9),
    ("default_vial = 7\n", "", "default_vial", 0),
    ("rack_types = [0, 2, 3, 4]", "rack_types = [0, 2, 3]", "rack_types", 3),
    ("down_time = 5", "down_time = 99999999999", "down_time", 7),
    ('kind = "TalvaneTX500"', 'kind = "Other"', "kind", 1),
])
def test_a_broken_method_file_raises_method_error_naming_file_line_and_key(methods_dir, replace, replacement,
                                                                          key, line):
    path = methods_dir / "Broken.tx500"
    path.write_text(GOOD_TEXT.replace(replace, replacement))
    with pytest.raises(trevora.MethodError) as caught:
        trevora.Method.load("Broken")
    error = caught.value
    assert isinstance(error, trevora.Error)
    assert error.key == key
    assert error.file == str(path)
    assert error.line == line
    assert key in str(error) and str(path) in str(error)


def test_a_rack_type_beyond_4_loads_and_injects_as_the_module_takes_it(methods_dir, sim):
    # The module counts a rack type outside 0 to 4 as 21 positions and `trevora inject` injects
    # such a file; a script reads and injects it the same. Making or saving one is refused, as
    # `trevora method new` refuses it.
    (methods_dir / "Odd racks.tx500").write_text(
        GOOD_TEXT.replace("rack_types = [0, 2, 3, 4]", "rack_types = [9, 2, 3, -1]")
        .replace("rinse = true", "rinse = false").replace("down_time = 5", "down_time = 0"))
    loaded = trevora.Method.load("Odd racks")
    assert loaded.rack_types == (9, 2, 3, -1)
    assert [rack.capacity for rack in trevora.racks(loaded)] == [21, 40, 60, 21]
    with trevora.Sampler(sim.port) as sampler:
        assert sampler.inject("Odd racks", 5).outcome is trevora.Outcome.INJECTED
    assert sim.received_lines == ["HOME", "TRAY=21", "POS=4", "DOWN=50", "SET AUX=1", "RES AUX=1"]
    with pytest.raises(trevora.MethodError) as caught:
        loaded.save("Odd copy")
    assert caught.value.key == "rack_types"
    assert not (methods_dir / "Odd copy.tx500").exists()


def test_a_missing_method_names_the_file_it_looked_for(methods_dir):
    with pytest.raises(trevora.MethodError) as caught:
        trevora.Method.load("Nothing here")
    assert caught.value.file == str(methods_dir / "Nothing here.tx500")
    assert "no such method" in str(caught.value)


@pytest.mark.parametrize("settings, key", [
    ({"rack_types": (0, 2, 3)}, "rack_types"),
    ({"rack_types": (0, 2, 3, 5)}, "rack_types"),
    ({"rack_types": (0, -1, 3, 4)}, "rack_types"),
    ({"rinse_time": "10"}, "rinse_time"),
    ({"down_time": 2 ** 31}, "down_time"),
    ({"down_value": -2 ** 31 - 1}, "down_value"),
    ({"default_vial": 1.5}, "default_vial"),
    ({"down_value": True}, "down_value"),
    ({"description": 12}, "description"),
    ({"description": "caf\udce9"}, "description"),  # a lone surrogate, as os.fsdecode makes of a Latin-1 byte
])
def test_a_method_made_with_a_bad_setting_raises_method_error_naming_it(settings, key):
    with pytest.raises(trevora.MethodError) as caught:
        trevora.Method(**settings)
    assert caught.value.key == key
    assert str(caught.value).startswith(key + ":")


def test_a_description_with_a_nul_character_is_written_whole(methods_dir):
    made = trevora.Method(rack_types=(0, 2, 3, 4), description="two\0parts")
    made.save("Made")
    assert trevora.Method.load("Made").description == "two\0parts"
    # Read from a file and written back, it stays as it was.
    path = methods_dir / "Read.tx500"
    path.write_text(GOOD_TEXT.replace('"Plasma screen"', '"Plasma\\u0000screen"'))
    loaded = trevora.Method.load("Read")
    assert loaded.description == "Plasma\0screen"
    loaded.save()
    assert trevora.Method.load("Read") == loaded


def test_a_setting_spoiled_after_making_is_caught_at_save_and_the_file_is_kept(methods_dir):
    method = trevora.Method(rack_types=(0, 0, 0, 0), down_value=50)
    path = method.save("Kept")
    before = pathlib.Path(path).read_bytes()
    method.down_value = "fifty"
    with pytest.raises(trevora.MethodError) as caught:
        method.save()
    assert caught.value.key == "down_value"
    assert pathlib.Path(path).read_bytes() == before


@pytest.mark.parametrize("folder_path", [pathlib.Path(""), pathlib.Path("."), pathlib.Path("inner/.."),
                                         pathlib.Path("..")])
def test_a_path_that_names_a_folder_is_refused_and_nothing_is_written_beside_it(tmp_path, monkeypatch, folder_path):
    root = tmp_path / "root"
    (root / "work" / "inner").mkdir(parents=True)
    monkeypatch.chdir(root / "work")
    with pytest.raises(trevora.MethodError) as caught:
        trevora.Method().save(folder_path)
    assert "the name is empty" in str(caught.value)
    assert sorted(p.relative_to(root).as_posix() for p in root.rglob("*")) == ["work", "work/inner"]
    assert not (tmp_path / "root.tx500").exists()
    with pytest.raises(trevora.MethodError):
        trevora.Method.load(folder_path)


def latin1_folder(parent):
    """A folder named as a Latin-1 system names it (byte 0xFC: not UTF-8), as os.fsdecode gives it."""
    folder = os.fsdecode(os.path.join(os.fsencode(str(parent)), "M\u00fcller".encode("latin-1")))
    os.mkdir(folder)
    return folder


def test_a_methods_folder_named_in_another_encoding_is_written_and_read(tmp_path, monkeypatch):
    folder = latin1_folder(tmp_path)
    monkeypatch.setenv("TREVORA_METHODS", folder)
    assert trevora.methods_folder() == folder
    method = trevora.Method(rack_types=(0, 2, 3, 4), down_value=50)
    path = method.save("plasma")
    assert path == os.path.join(folder, "plasma.tx500") and os.path.isfile(path)
    assert trevora.Method.load("plasma") == method
    assert trevora.Method.load(path).path == path
    with pytest.raises(trevora.MethodError) as caught:
        trevora.Method.load("nosuch")
    assert caught.value.file == os.path.join(folder, "nosuch.tx500")
    assert "M\\xfcller" in str(caught.value)


def test_a_file_that_cannot_be_written_raises_method_error_with_the_file(tmp_path):
    target = tmp_path / "no such folder" / "x.tx500"
    with pytest.raises(trevora.MethodError) as caught:
        trevora.Method().save(target)
    assert caught.value.file == str(target)


@pytest.mark.parametrize("target, reason", [
    (lambda folder: "", "the name is empty"),
    (lambda folder: ".tx500", "its file would be hidden"),
    (lambda folder: ".plasma", "its file would be hidden"),
    (lambda folder: "a\x1b[2Jb", "control character"),
    (lambda folder: str(folder) + "/.tx500", "the name is empty"),
    (lambda folder: folder / ".tx500", "the name is empty"),
    (lambda folder: str(folder) + "/", "the name is empty"),
    (lambda folder: str(folder) + "/.hidden.tx500", "its file would be hidden"),
])
def test_a_name_the_trevora_program_would_not_write_raises_method_error_and_writes_nothing(methods_dir, tmp_path,
                                                                                          target, reason):
    folder = tmp_path / "elsewhere"
    folder.mkdir()
    method = trevora.Method(rack_types=(0, 2, 3, 4), down_value=50)
    with pytest.raises(trevora.MethodError) as caught:
        method.save(target(folder))
    assert str(caught.value).startswith("cannot write method ") and reason in str(caught.value)
    assert reason in caught.value.reason and caught.value.hint
    assert list(methods_dir.iterdir()) == [] and list(folder.iterdir()) == []
    assert method.path is None
