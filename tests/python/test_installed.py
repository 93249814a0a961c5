"""The package as `cmake --install` lays it out: a fresh interpreter pointed at the prefix's
site-packages imports it from there (not from the build tree) and it runs against its own
installed libraries."""

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

SCRIPT = textwrap.dedent("""
    import os, sys, trevora
    prefix = os.path.realpath(sys.argv[1])
    assert os.path.realpath(trevora.__file__).startswith(prefix + os.sep), trevora.__file__
    assert os.path.realpath(trevora._trevora.__file__).startswith(prefix + os.sep)
    for name in ("__init__.pyi", "_trevora.pyi", "py.typed"):
        assert os.path.exists(os.path.join(os.path.dirname(trevora.__file__), name)), name
    with trevora.Simulator() as sim:
        print(sim.port.startswith("/dev/pts/"))
    method = trevora.Method(rack_types=(0, 2, 3, 4), down_value=50)
    print(trevora.Method.load(method.save("Installed")).down_value)
    try:
        trevora.Method(rack_types=(9, 9, 9, 9))
    except trevora.MethodError as error:
        print(error.key)
""")


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    build = os.environ.get("TREVORA_BUILD_ROOT")
    cmake = os.environ.get("TREVORA_CMAKE")
    if not build or not cmake:
        pytest.fail("TREVORA_BUILD_ROOT and TREVORA_CMAKE name the build to install (ctest sets them)")
    prefix = tmp_path_factory.mktemp("prefix")
    for component in ("Runtime", "Python"):
        subprocess.run([cmake, "--install", build, "--prefix", str(prefix), "--component", component],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
    return prefix


def test_the_installed_package_imports_from_the_prefix_and_runs(prefix, tmp_path):
    site = prefix / os.environ["TREVORA_PYTHON_INSTALL_DIR"]
    assert (site / "trevora" / "__init__.py").is_file()
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    environment.update(PYTHONPATH=str(site), TREVORA_METHODS=str(tmp_path), LD_LIBRARY_PATH="")
    result = subprocess.run([sys.executable, "-c", SCRIPT, str(prefix)], env=environment, cwd=tmp_path,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True", "50", "rack_types"]
