"""examples/two_simulated_controllers.py runs as its docstring says."""

import os
import subprocess
import sys

import tessaran
from conftest import SOURCE_DIR

EXAMPLE = SOURCE_DIR / "examples" / "two_simulated_controllers.py"


def run(*args):
    return subprocess.run([sys.executable, str(EXAMPLE), *args], capture_output=True, text=True,
                          timeout=60, env=dict(os.environ))


def test_simulated_controllers_read_back_every_level():
    done = run()
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 8
    assert all(line.split()[-1] == line.split()[-3].rstrip(",") for line in lines)


def test_given_controllers_are_driven():
    with tessaran.Simulator() as a, tessaran.Simulator() as b:
        done = run(f"127.0.0.1:{a.port}", f"127.0.0.1:{b.port}")
        assert done.returncode == 0, done.stderr
        assert a.levels[:4] == b.levels[:4] == [40, 80, 120, 160]


def test_unreachable_controllers_exit_2(refused_port):
    done = run(f"127.0.0.1:{refused_port}", f"127.0.0.1:{refused_port}")
    assert done.returncode == 2
    assert "cannot connect" in done.stdout
