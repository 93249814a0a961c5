"""The package under test is the one in the build tree, and every test gets folders of its own
for methods and the registry, so that nothing of the user's is read or written.

The module remembers, for the whole process, which rack it last announced with "TRAY=", and a
new simulated sampler knows no tray: the sampler tests of a file therefore share one simulator
(`line`), so that what the module remembers and what the simulator holds stay the same."""

import os

import pytest

import trevora

build_dir = os.environ.get("TREVORA_PYTHON_BUILD_DIR")
if build_dir and not os.path.realpath(trevora.__file__).startswith(os.path.realpath(build_dir) + os.sep):
    raise ImportError(f"trevora was imported from {trevora.__file__}, not from the build tree {build_dir}")

# Racks of 21, 40, 60 and 90 positions: vials 1-21, 22-61, 62-121 and 122-211.
RACKS = (0, 2, 3, 4)


@pytest.fixture(autouse=True)
def own_folders(tmp_path, monkeypatch):
    methods = tmp_path / "methods"
    methods.mkdir()
    monkeypatch.setenv("TREVORA_METHODS", str(methods))
    monkeypatch.setenv("TREVORA_REGISTRY", str(tmp_path / "registry.toml"))
    return tmp_path


@pytest.fixture
def methods_dir(own_folders):
    return own_folders / "methods"


@pytest.fixture
def sim():
    with trevora.Simulator() as simulator:
        yield simulator


@pytest.fixture(scope="module")
def module_sim():
    with trevora.Simulator() as simulator:
        yield simulator


@pytest.fixture
def line(module_sim):
    """The file's simulated sampler, healthy and with an empty transcript."""
    module_sim.faults = None
    module_sim.clear_transcript()
    yield module_sim
    module_sim.faults = None


@pytest.fixture
def plasma(methods_dir):
    trevora.Method(rack_types=RACKS, down_value=50).save("plasma")
    return "plasma"


@pytest.fixture
def sampler(line, plasma):
    """A sampler open on `line`, its last injection in rack 4 (vial 200), the transcript empty.
    Tests that inject on another simulator keep to rack 1, so that this injection announces
    rack 4 to `line` again."""
    with trevora.Sampler(line) as opened:
        opened.inject("plasma", 200)
        line.clear_transcript()
        yield opened
