"""examples/first_level.py prints what docs/getting_started.md says it prints."""

import os
import re
import subprocess
import sys

import tessaran
from conftest import SOURCE_DIR

EXAMPLE = SOURCE_DIR / "examples" / "first_level.py"
GUIDE = SOURCE_DIR / "docs" / "getting_started.md"


def run(port):
    return subprocess.run([sys.executable, str(EXAMPLE), "127.0.0.1", str(port)],
                          capture_output=True, text=True, timeout=60, env=dict(os.environ))


def test_prints_what_the_guide_shows():
    shown = re.search(r"<!-- output: first_level -->\n```text\n(.*?)```", GUIDE.read_text(),
                      re.S)
    assert shown, "no output block for first_level in the guide"
    with tessaran.Simulator() as sim:
        done = run(sim.port)
        assert done.returncode == 0, done.stderr
        assert done.stdout == shown.group(1)
        assert sim.levels[0] == 100


def test_exits_2_without_a_controller(refused_port):
    done = run(refused_port)
    assert done.returncode == 2
    assert done.stdout.startswith("cannot connect: ")
