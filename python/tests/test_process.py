"""Signals and fork, each in a fresh interpreter: Ctrl-C ends a blocking call at once, and a
child of a process that used the module can use it (os.fork() and multiprocessing)."""

import os
import subprocess
import sys
import textwrap

import pytest


def run(script, timeout=60):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                          text=True, timeout=timeout, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


# A SIGINT 0.3 s into a command that the simulator answers after 1.5 s, or never (reply
# timeout 5 s).
INTERRUPT = """
    import os, signal, threading, time, tessaran
    with tessaran.Simulator(faults=tessaran.Faults({faults})) as sim:
        ctl = tessaran.Controller("127.0.0.1", sim.port, reply_timeout=5)
        assert ctl.connect()
        {setup}
        threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
        start = time.monotonic()
        try:
            ctl.set_level(2, 20)
            print("not-interrupted")
        except KeyboardInterrupt:
            print("interrupted", round(time.monotonic() - start - 0.3, 3))
        {after}
        print(sim.wait_for_replies({replies}, timeout=5), sim.counters.commands_received,
              sim.levels[1], ctl.set_level(3, 30).accepted)
"""
SLOW = "reply_delay=1.5"


def test_ctrl_c_ends_a_blocking_call_and_the_command_ends_in_the_library():
    out = run(INTERRUPT.format(faults=SLOW, setup="", after="", replies=1))
    assert out[0] == "interrupted" and float(out[1]) < 0.5  # at once, not after 1.2 s more
    # The written command still got its reply, and the controller goes on.
    assert out[2:] == ["True", "1", "20", "True"]


def test_ctrl_c_ends_a_blocking_call_to_a_silent_controller_long_before_its_timeout():
    # The second command is the silent one: no reply, ever.
    out = run(INTERRUPT.format(faults="drop_every=2", setup="assert ctl.set_level(1, 10)",
                               after="", replies=1))
    assert out[0] == "interrupted" and float(out[1]) < 0.5  # not after 15 s of writes
    assert out[2:] == ["True", "2", "20", "True"]


def test_ctrl_c_withdraws_a_command_that_waits_behind_another():
    busy = ("busy = threading.Thread(target=ctl.set_level, args=(1, 10)); busy.start(); "
            "time.sleep(0.1)")
    out = run(INTERRUPT.format(faults=SLOW, setup=busy, after="busy.join()", replies=1))
    assert out[0] == "interrupted" and float(out[1]) < 0.5
    # Only the first command reached the simulator: the interrupted one was never written.
    assert out[2:] == ["True", "1", "0", "True"]


# A signal whose handler raises nothing runs during the wait and leaves the call to its reply.
QUIET_SIGNAL = """
    import os, signal, threading, time, tessaran
    handled = []
    signal.signal(signal.SIGUSR1, lambda *_: handled.append(time.monotonic()))
    with tessaran.Simulator(faults=tessaran.Faults(reply_delay=1.5)) as sim:
        ctl = tessaran.Controller("127.0.0.1", sim.port, reply_timeout=5)
        assert ctl.connect()
        threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGUSR1)).start()
        start = time.monotonic()
        accepted = ctl.set_level(2, 20).accepted
        print(accepted, round(handled[0] - start, 3), round(time.monotonic() - start, 3))
"""


def test_a_signal_handler_that_raises_nothing_runs_during_a_blocking_call_and_leaves_it():
    accepted, handled, returned = run(QUIET_SIGNAL)
    assert accepted == "True"
    assert float(handled) < 1.0 and float(returned) > 1.4  # in the wait, not after the reply


# ThreadSanitizer cannot follow a process that starts threads after a multi-threaded fork.
no_fork_under_tsan = pytest.mark.skipif(os.environ.get("TESSARAN_SANITIZE") == "thread",
                                        reason="ThreadSanitizer does not support threads after fork")

FORK = """
    import os, tessaran
    with tessaran.Simulator() as sim:
        parent = tessaran.Controller("127.0.0.1", sim.port)
        assert parent.set_level(1, 11).accepted
        pid = os.fork()
        if pid == 0:
            try:
                parent.set_level(1, 99)
                code = 3
            except RuntimeError as e:
                code = 0 if "os.fork()" in str(e) else 4
            with tessaran.Controller("127.0.0.1", sim.port) as child:
                code = code or (0 if child.set_level(2, 22).accepted else 5)
            os._exit(code)
        _, status = os.waitpid(pid, 0)
        print(os.waitstatus_to_exitcode(status), sim.levels[:2], parent.set_level(3, 33).accepted)
"""


@no_fork_under_tsan
def test_a_forked_child_makes_its_own_controller_and_refuses_the_parents():
    assert run(FORK, timeout=30) == ["0", "[11,", "22]", "True"]


MULTIPROCESSING = """
    import multiprocessing, tessaran

    def work(args):
        port, channel = args
        with tessaran.Controller("127.0.0.1", port) as ctl:
            ctl.set_level(channel, channel * 10)
            return ctl.status(channel)

    if __name__ == "__main__":
        with tessaran.Simulator() as sim:
            with tessaran.Controller("127.0.0.1", sim.port) as ctl:
                assert ctl.set_level(8, 1).accepted
            with multiprocessing.Pool(2) as pool:
                outs = pool.map(work, [(sim.port, ch) for ch in (1, 2, 3)])
            print(multiprocessing.get_start_method(), [o.value.level for o in outs], sim.levels[:3])
"""


@no_fork_under_tsan
@pytest.mark.skipif(sys.platform != "linux", reason="fork is the default start method on Linux")
def test_multiprocessing_with_its_default_context():
    assert run(MULTIPROCESSING, timeout=60) == ["fork", "[10,", "20,", "30]", "[10,", "20,", "30]"]
