#!/usr/bin/env python3
"""System calls per asynchronous command, the library's beside the plain epoll client's.

Runs bench/probe under `strace -c -f` with ROUNDS rounds and with none, so that the set-up cancels
out, against a peer started here outside the trace, and writes the figures as Google Benchmark JSON
for bench/table.py.

  syscalls.py PROBE PEER OUT.json [REPETITIONS]

One command at a time (N = 1) and rounds of 100, on the library's own engine thread and on an
engine that the probe's thread runs itself.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

TOTAL = re.compile(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)\s+(?:\d+\s+)?total\s*$", re.M)


def calls(probe, mode, n, rounds):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name, probe, mode, str(n), str(rounds)],
                       check=True, stdout=subprocess.DEVNULL)
        text = out.read()
    m = TOTAL.search(text)
    if not m:
        sys.exit(f"no total in strace's summary:\n{text}")
    return int(m.group(1))


def per_command(probe, mode, n, rounds):
    return (calls(probe, mode, n, rounds) - calls(probe, mode, n, 0)) / (n * rounds)


def main():
    probe, peer_path, out = sys.argv[1:4]
    reps = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    reply = subprocess.run([probe, "reply"], check=True, capture_output=True, text=True).stdout
    peer = subprocess.Popen([peer_path, reply.strip()], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    os.environ["TESSARAN_BENCH_PEER_PORT"] = peer.stdout.readline().strip()
    try:
        rows = [row(n, mode, *measure(probe, mode, n, rounds, reps))
                for mode in ("library", "hostloop") for n, rounds in ((1, 2000), (100, 20))]
    finally:
        peer.stdin.close()
        peer.wait()
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"context": {}, "benchmarks": rows}, f)


def measure(probe, mode, n, rounds, reps):
    lib = statistics.median(per_command(probe, mode, n, rounds) for _ in range(reps))
    plain = statistics.median(per_command(probe, "plain", n, rounds) for _ in range(reps))
    return lib, plain


def row(n, mode, lib, plain):
    name = f"controller: system calls per async command, {n} controller{'s' if n > 1 else ''}"
    if mode == "hostloop":
        name += ", engine on the host's thread"
    return {"name": name, "run_name": name,
            "run_type": "iteration", "iterations": 1, "real_time": 0, "time_unit": "ns",
            "value": lib, "reference": plain, "label": "system calls per command (strace -c -f)"}


if __name__ == "__main__":
    main()
