"""The README's Python section does what it says: its set-up line imports the package, and each
example prints what its comments show."""

import contextlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

import pytest

import tessaran
from conftest import BUILD_DIR, SOURCE_DIR

README = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
SECTION = README.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
BLOCKS = re.findall(r"```python\n(.*?)```", SECTION, re.S)
SHELL = re.findall(r"```sh\n(.*?)```", SECTION, re.S)


def expected_output(block):
    """Each print's comment, inline or on the line after it, is the line the print writes."""
    lines = block.splitlines()
    expected = []
    for i, line in enumerate(lines):
        if not line.lstrip().startswith("print("):
            continue
        code, _, comment = line.partition("  # ")
        if not comment and i + 1 < len(lines) and lines[i + 1].lstrip().startswith("# "):
            comment = lines[i + 1].lstrip()[2:]
        if comment:
            expected.append(comment.strip())
    return expected


@pytest.mark.parametrize("block", [b for b in BLOCKS if "print(" in b],
                         ids=lambda b: b.splitlines()[-1][:40])
def test_example_prints_what_its_comments_say(block):
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(block, "README.md", "exec"), {})
    lines = [" ".join(l.split()) for l in printed.getvalue().splitlines()]
    assert lines == [" ".join(e.split()) for e in expected_output(block)]


def test_fixture_example_yields_a_running_simulator():
    (block,) = [b for b in BLOCKS if "@pytest.fixture" in b]
    namespace = {}
    exec(compile(block, "README.md", "exec"), namespace)
    fixture = namespace["simulated_controller"].__pytest_wrapped__.obj
    run = fixture()
    sim = next(run)
    assert sim.running and sim.port > 0
    run.close()
    assert not sim.running


def setup_line():
    (line,) = [l for b in SHELL for l in b.splitlines() if l.startswith("python3 -c")]
    (export,) = [l for b in SHELL for l in b.splitlines() if l.startswith("export PYTHONPATH=")]
    return export, line


def interpreters():
    """This interpreter, /usr/bin/python3 and whatever python3 PATH gives (a pyenv shim, say)."""
    seen = {}
    for path in [sys.executable, "/usr/bin/python3", shutil.which("python3")]:
        if path and os.path.exists(path):
            seen.setdefault(os.path.realpath(path), path)
    return list(seen.values())


def extension_suffix(python):
    return subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"],
                          capture_output=True, text=True, check=True).stdout.strip()


@pytest.mark.skipif(bool(os.environ.get("TESSARAN_SANITIZE")),
                    reason="a sanitizer-built module loads only with its runtime preloaded, which "
                    "bash and the pyenv shims do not survive; the plain build checks this line")
@pytest.mark.parametrize("python", interpreters())
def test_setup_line_prints_the_version(python):
    if extension_suffix(python) != sysconfig.get_config_var("EXT_SUFFIX"):
        pytest.skip(f"{python} is another CPython version than the module's")
    export, line = setup_line()
    assert BUILD_DIR, "run through CTest, which names the build"
    script = export.replace("$PWD/build/test-release", BUILD_DIR) + "\n" + line.replace("python3", python, 1)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run(["bash", "-c", script], cwd=SOURCE_DIR, env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    version = re.search(r"project\(Tessaran VERSION ([0-9.]+)",
                        (SOURCE_DIR / "CMakeLists.txt").read_text()).group(1)
    assert done.stdout.strip() == version == tessaran.__version__
