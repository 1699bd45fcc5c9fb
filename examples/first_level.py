"""Sets channel 1 of a controller to level 100 and reads the level back: the first Python host
of docs/getting_started.md.

    python3 examples/first_level.py [HOST [PORT]]      (default 127.0.0.1 40001)
"""

import sys

import tessaran


def main() -> int:
    host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 40001
    try:
        with tessaran.Controller(host, port) as controller:  # connects; disconnects at the end
            return drive(controller)
    except tessaran.ConnectError as e:
        print(f"cannot connect: {e.outcome.message}")
        return 2


def drive(controller: tessaran.Controller) -> int:
    # Waits for the checked reply; channels count from 1 as on the front panel.
    out = controller.set_level(1, 100)
    print(f"sent {out.command_comment}: {out.comment} {out.decision}")
    if not out:
        print(f"not accepted: {out.message}")
        return 1
    status = controller.status(1)
    if not status:
        print(f"no status: {status.message}")
        return 1
    state = "on" if status.value.on else "off"
    print(f"channel 1 is at level {status.value.level}, {state}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
