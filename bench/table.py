#!/usr/bin/env python3
"""Prints one Markdown table from Google Benchmark JSON files.

A benchmark named like another plus "/reference" is that row's reference, unless the row measured
its reference itself and set it as the counter "reference". With repetitions the median is used.
A row's figure is its time per call, or its counter "value" when it set one (memory, threads, CPU
share, lateness); its label, when set, names the unit.
"""
import json
import re
import sys

REFERENCE_SUFFIX = "/reference"
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# What the library appends to a name for per-benchmark settings; rows pair without it.
SETTINGS = re.compile(r"/(iterations:\d+|repeats:\d+|real_time|manual_time)")


def load(paths):
    rows, context = {}, None
    for file_index, path in enumerate(paths):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if not text.strip():
            continue  # a binary whose benchmarks the filter left out writes nothing
        doc = json.loads(text)
        context = context or doc.get("context", {})
        for b in doc["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            if b.get("error_occurred"):
                sys.exit(f"{b['run_name']}: {b.get('error_message', 'failed')}")
            b["order"] = (file_index, b.get("family_index", 0),
                          b.get("per_family_instance_index", 0))
            rows[SETTINGS.sub("", b["run_name"])] = b
    # Registration order, whatever order the repetitions ran in.
    return dict(sorted(rows.items(), key=lambda item: item[1]["order"])), context or {}


def figure(b):
    if "value" in b:
        return b["value"]
    return b["real_time"] * TO_NS[b.get("time_unit", "ns")]


def fmt(v, b):
    if "value" not in b:
        return f"{v:.1f}" if v < 100 else f"{v:.0f}"
    if abs(v) >= 100 or (abs(v) >= 1 and v == int(v)):
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    if abs(v) >= 1:
        return f"{v:.2f}"
    return f"{v:.2g}"


def fmt_allocs(b):
    if "allocs" not in b:
        return "—"
    return f"{b['allocs']:.2f}".rstrip("0").rstrip(".")


def main(paths):
    rows, context = load(paths)
    names = [n for n in rows if not n.endswith(REFERENCE_SUFFIX)]
    print("| operation | figure | reference | ratio | allocations per call | unit |")
    print("| --- | ---: | ---: | ---: | ---: | --- |")
    for name in names:
        b = rows[name]
        ref = rows.get(name + REFERENCE_SUFFIX)
        cells = [name, fmt(figure(b), b)]
        if "reference" in b:
            ref_figure, ref = b["reference"], b
        elif ref:
            ref_figure = figure(ref)
        if ref:
            cells.append(fmt(ref_figure, ref))
            cells.append(f"{figure(b) / ref_figure:.2f}" if ref_figure > 0 else "—")
        else:
            cells += ["—", "—"]
        cells.append(fmt_allocs(b))
        cells.append(b.get("label") or "ns per call")
        print("| " + " | ".join(cells) + " |")
    reps = max((r.get("repetitions", 1) for r in rows.values()), default=1)
    load_avg = ", ".join(f"{x:.2f}" for x in context.get("load_avg", []))
    print()
    print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"load average {load_avg or '?'}; median of up to {reps} runs; "
          f"ratio = figure / reference; allocations are counted at the malloc level in the "
          f"whole benchmark process (loopback rows talk to a peer in a process of its own; "
          f"rows with a simulator in the process count its allocations too).")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: table.py RESULT.json...")
    main(sys.argv[1:])
