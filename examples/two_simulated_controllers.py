#!/usr/bin/env python3
"""Sets levels on two controllers and reads them back.

Without arguments both controllers are simulated in this process; with HOST:PORT HOST:PORT it
drives real ones. Exit status 0 when every level reads back as set, 1 when one does not, 2 when
a controller cannot be reached.

    PYTHONPATH=build/python python3 examples/two_simulated_controllers.py
"""

import contextlib
import sys

import tessaran

LEVELS = {1: 40, 2: 80, 3: 120, 4: 160}


def drive(name, host, port):
    """Sets every level of LEVELS on one controller, then reads each back; True when all match."""
    try:
        with tessaran.Controller(host, port) as ctl:
            return set_and_read(name, ctl)
    except tessaran.ConnectError as e:
        print(f"{name}: cannot connect to {host}:{port}: {e.outcome.message}")
        return None


def set_and_read(name, ctl):
    for channel, level in LEVELS.items():
        out = ctl.set_level(channel, level)
        if not out:
            print(f"{name}: L{channel} {level} not accepted: {out.message} ({out.reply!r})")
            return False
    ok = True
    for channel, level in LEVELS.items():
        status = ctl.status(channel)
        read = status.value.level if status else None
        print(f"{name}: L{channel} set {level}, reads {read}")
        ok = ok and read == level
    return ok


def endpoints(args):
    if len(args) != 2:
        raise SystemExit("usage: two_simulated_controllers.py [HOST:PORT HOST:PORT]")
    return [(a.rsplit(":", 1)[0], int(a.rsplit(":", 1)[1])) for a in args]


def main(args):
    with contextlib.ExitStack() as stack:
        if args:
            targets = endpoints(args)
        else:
            sims = [stack.enter_context(tessaran.Simulator()) for _ in range(2)]
            targets = [(s.host, s.port) for s in sims]
        results = [drive(f"controller {i + 1}", h, p) for i, (h, p) in enumerate(targets)]
    if None in results:
        return 2
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
