#pragma once

// What the process uses, as the kernel counts it: threads, resident memory, CPU time. And a
// way to measure in a fresh child, so that memory the parent freed cannot hide what is new.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaran_bench {

// Entries of /proc/self/task.
int ThreadCount();
// Resident set from /proc/self/statm, in KiB.
double ResidentKiB();
// User plus system time of every thread of the process, in seconds.
double CpuSeconds();

// Runs `measure` in a child forked from this (single-threaded) process and returns what it
// returned, or nothing with `error` set when the child failed.
std::optional<std::vector<double>> MeasureInChild(
    const std::function<std::vector<double>()>& measure, std::string& error);

}  // namespace tessaran_bench
