"""docs/python.md as a user reads it: its worked lab script saved as my_run.py and its pytest
file beside it, run by pytest in a fresh interpreter against trevora.Simulator."""

import os
import pathlib
import re
import subprocess
import sys

GUIDE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"


def python_blocks():
    return re.findall(r"^```python\n(.*?)^```$", GUIDE.read_text(encoding="utf-8"), flags=re.M | re.S)


def block_starting(text):
    found = [block for block in python_blocks() if block.startswith(text)]
    assert len(found) == 1, f"docs/python.md has {len(found)} python blocks starting {text!r}"
    return found[0]


def test_the_guides_lab_script_passes_the_guides_tests(tmp_path):
    (tmp_path / "my_run.py").write_text(block_starting("#!/usr/bin/env python3"), encoding="utf-8")
    (tmp_path / "test_my_run.py").write_text(block_starting("# test_my_run.py"), encoding="utf-8")
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join([str(tmp_path), environment.get("PYTHONPATH", "")])
    result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_my_run.py"],
                            cwd=tmp_path, env=environment, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "2 passed" in result.stdout
