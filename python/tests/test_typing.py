"""The stubs let README's Python examples and the Python example pass `mypy --strict`."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import tessaran
from conftest import SOURCE_DIR

README = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
SECTION = README.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
BLOCKS = re.findall(r"```python\n(.*?)```", SECTION, re.S)


def env():
    """The package for mypy: installed ones it finds itself (and refuses in MYPYPATH)."""
    package = pathlib.Path(tessaran.__file__).parent.parent
    if package.name in ("site-packages", "dist-packages"):
        return dict(os.environ)
    return dict(os.environ, MYPYPATH=str(package))


@pytest.fixture(scope="module")
def mypy():
    if shutil.which("mypy") is None and subprocess.run([sys.executable, "-c", "import mypy"]
                                                        ).returncode != 0:
        pytest.fail("no mypy (Debian: mypy)")
    return [sys.executable, "-m", "mypy"]


def test_readme_examples_pass_mypy_strict(mypy, tmp_path):
    assert len(BLOCKS) >= 4
    files = []
    for i, block in enumerate(BLOCKS):
        files.append(tmp_path / f"readme_{i}.py")
        files[-1].write_text(block)
    files.append(SOURCE_DIR / "examples" / "first_level.py")
    done = subprocess.run([*mypy, "--strict", "--no-incremental", "--cache-dir", str(tmp_path),
                           *map(str, files)], capture_output=True, text=True, env=env(),
                          timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr


def test_mypy_catches_what_the_stubs_forbid(mypy, tmp_path):
    wrong = tmp_path / "wrong.py"
    wrong.write_text("import tessaran\n"
                     "ctl = tessaran.Controller('127.0.0.1')\n"
                     "ctl.set_power(1, None)\n"
                     "level: str = ctl.status(1).value.level\n")
    done = subprocess.run([*mypy, "--strict", "--no-incremental", "--cache-dir", str(tmp_path),
                           str(wrong)], capture_output=True, text=True, env=env(), timeout=300)
    assert done.returncode == 1
    assert "wrong.py:3" in done.stdout and "wrong.py:4" in done.stdout
