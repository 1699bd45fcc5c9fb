"""`cmake --install` puts a package that imports from the prefix alone and drives a controller
through the installed library."""

import os
import pathlib
import subprocess
import sys

import pytest

from conftest import BUILD_DIR

CHECK = """
import pathlib, sys, tessaran
with tessaran.Simulator() as sim:
    with tessaran.Controller("127.0.0.1", sim.port) as ctl:
        accepted = ctl.set_level(1, 42).accepted
maps = pathlib.Path("/proc/self/maps").read_text()
files = sorted({line.split()[-1] for line in maps.splitlines() if line.split()[-1].startswith("/")})
print(tessaran.__file__)
print(",".join(files))
print(accepted, sim.levels[0])
"""


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    if not BUILD_DIR or "TESSARAN_CMAKE" not in os.environ:
        pytest.fail("run through CTest, which names the build and cmake")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run([os.environ["TESSARAN_CMAKE"], "--install", BUILD_DIR, "--prefix", str(prefix)],
                   check=True, capture_output=True, timeout=300)
    return prefix


def test_installed_package_runs_from_the_prefix(prefix):
    site = prefix / os.environ["TESSARAN_PYTHON_INSTALL_DIR"]
    installed = sorted(p.name for p in (site / "tessaran").iterdir())
    assert "__init__.py" in installed and "__init__.pyi" in installed and "py.typed" in installed
    env = dict(os.environ, PYTHONPATH=str(site))
    done = subprocess.run([sys.executable, "-c", CHECK], env=env, cwd=prefix, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    module, mapped, result = done.stdout.splitlines()
    assert pathlib.Path(module).is_relative_to(prefix)
    mapped = [pathlib.Path(f) for f in mapped.split(",")]
    assert not [f for f in mapped if f.is_relative_to(pathlib.Path(BUILD_DIR).resolve())]
    if list(pathlib.Path(BUILD_DIR).glob("libtessaran.so*")):  # a shared build
        assert [f for f in mapped if f.name.startswith("libtessaran.so") and f.is_relative_to(prefix)]
    assert result == "True 42"
