"""The package under test is the one in the build tree, and every test gets folders of its own
for methods and the registry, so that nothing of the user's is read or written."""

import os

import pytest

import trevora

build_dir = os.environ.get("TREVORA_PYTHON_BUILD_DIR")
if build_dir and not os.path.realpath(trevora.__file__).startswith(os.path.realpath(build_dir) + os.sep):
    raise ImportError(f"trevora was imported from {trevora.__file__}, not from the build tree {build_dir}")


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
