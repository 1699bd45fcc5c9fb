"""pyproject.toml: `python3 -m build` makes a wheel that installs into a fresh virtual environment
and passes the module's tests there; `pip install .` installs from the source tree; both answer
importlib.metadata.version(). Built from a copy of the source in the build folder, with CMake's
build kept there too, so that a second run only relinks what changed."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

# The module's tests that need nothing but the installed package.
BUILD_TREE_ONLY = {"test_install.py", "test_readme.py", "test_packaging.py"}


def run(args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, timeout=900, **kwargs)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    return done.stdout


@pytest.fixture(scope="module")
def source():
    if not BUILD_DIR:
        pytest.fail("run through CTest, which names the build")
    if os.environ.get("TESSARAN_SANITIZE"):
        pytest.skip("the package is built without the sanitizer; the plain build checks it")
    copy = pathlib.Path(BUILD_DIR) / "python-package" / "source"
    ignore = shutil.ignore_patterns(".git", "build*", "__pycache__", "*.egg-info")
    # copy2 keeps the times, so that CMake's second build finds nothing changed.
    shutil.copytree(SOURCE_DIR, copy, ignore=ignore, dirs_exist_ok=True)
    return copy


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "TESSARAN_BUILD_DIR", "LD_PRELOAD")}
    env["TESSARAN_WHEEL_BUILD_DIR"] = str(pathlib.Path(BUILD_DIR) / "python-package" / "cmake")
    env.update(extra)
    return env


def venv(path):
    # System packages give the venv pytest and mypy; tessaran itself must come from the venv.
    run([sys.executable, "-m", "venv", "--system-site-packages", "--clear", str(path)])
    return path / "bin" / "python"


def installed(python):
    return run([str(python), "-c", "import importlib.metadata, tessaran; "
                "print(importlib.metadata.version('tessaran'), tessaran.__version__, "
                "tessaran.__file__)"], env=clean_env(), cwd="/").split()


def test_a_wheel_installs_into_a_fresh_venv_and_passes_the_tests(source, tmp_path):
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir",
         str(tmp_path / "dist"), str(source)], env=clean_env())
    (wheel,) = (tmp_path / "dist").glob("tessaran-*.whl")
    python = venv(tmp_path / "venv")
    run([str(python), "-m", "pip", "install", "--no-index", "--no-deps", str(wheel)],
        env=clean_env())
    version, module_version, module = installed(python)
    assert version == module_version == __import__("tessaran").__version__
    assert pathlib.Path(module).is_relative_to(tmp_path / "venv")
    tests = sorted(str(p) for p in (SOURCE_DIR / "python" / "tests").glob("test_*.py")
                   if p.name not in BUILD_TREE_ONLY)
    out = run([str(python), "-m", "pytest", "-p", "no:cacheprovider", "-q", *tests],
              env=clean_env(), cwd=tmp_path)
    assert " passed" in out and " failed" not in out


def test_pip_installs_from_the_source_tree(source, tmp_path):
    python = venv(tmp_path / "venv")
    run([str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation", str(source)],
        env=clean_env())
    version, _, module = installed(python)
    assert version == __import__("tessaran").__version__
    assert pathlib.Path(module).is_relative_to(tmp_path / "venv")
