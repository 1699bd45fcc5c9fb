#!/usr/bin/env python3
"""Prints one Markdown table from Google Benchmark JSON files.

A benchmark named like another plus "/reference" is that row's reference. With repetitions the
median is used. A row whose benchmark set a label gets it in a "note" column.
"""
import json
import sys

REFERENCE_SUFFIX = "/reference"
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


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
            rows[b["run_name"]] = b
    # Registration order, whatever order the repetitions ran in.
    return dict(sorted(rows.items(), key=lambda item: item[1]["order"])), context or {}


def ns(b):
    return b["real_time"] * TO_NS[b.get("time_unit", "ns")]


def fmt_ns(v):
    return f"{v:.1f}" if v < 100 else f"{v:.0f}"


def fmt_allocs(b):
    if "allocs" not in b:
        return "—"
    return f"{b['allocs']:.2f}".rstrip("0").rstrip(".")


def main(paths):
    rows, context = load(paths)
    names = [n for n in rows if not n.endswith(REFERENCE_SUFFIX)]
    with_note = any(rows[n].get("label") for n in names)
    head = ["operation", "ns per call", "reference ns", "ratio", "allocations per call"]
    align = ["---", "---:", "---:", "---:", "---:"]
    if with_note:
        head.append("note")
        align.append("---")
    print("| " + " | ".join(head) + " |")
    print("| " + " | ".join(align) + " |")
    for name in names:
        b = rows[name]
        ref = rows.get(name + REFERENCE_SUFFIX)
        cells = [name, fmt_ns(ns(b))]
        cells += [fmt_ns(ns(ref)), f"{ns(b) / ns(ref):.2f}"] if ref else ["—", "—"]
        cells.append(fmt_allocs(b))
        if with_note:
            cells.append(b.get("label", ""))
        print("| " + " | ".join(cells) + " |")
    reps = max((r.get("repetitions", 1) for r in rows.values()), default=1)
    load_avg = ", ".join(f"{x:.2f}" for x in context.get("load_avg", []))
    print()
    print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"load average {load_avg or '?'}; median of {reps} runs; "
          f"ratio = ns per call / reference ns.")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: table.py RESULT.json...")
    main(sys.argv[1:])
