#pragma once

// A library operation and its plain reference, alternating one of each per iteration, so that
// both meet the machine in the same state: on a shared machine wake-up latencies drift by tens
// of microseconds from one second to the next, which separate runs would read as a difference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "support/figure.h"

namespace tessaran_bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Each figure is the median of its own samples in ns, the reference's as the counter
// "reference" (bench/table.py reads it); heap allocations are those of the library's half.
// `library` returns false when it failed.
template <class Library, class Plain>
void Paired(benchmark::State& state, const std::string& unit, Library library, Plain plain) {
  using Ns = std::chrono::duration<double, std::nano>;
  using Clock = std::chrono::steady_clock;
  if (!library()) return state.SkipWithError("the library's operation failed");
  plain();
  std::vector<double> ours;
  std::vector<double> theirs;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = AllocationCount();
    const auto start = Clock::now();
    if (!library()) return state.SkipWithError("the library's operation failed");
    const auto middle = Clock::now();
    allocations += AllocationCount() - before;
    plain();
    ours.push_back(Ns(middle - start).count());
    theirs.push_back(Ns(Clock::now() - middle).count());
  }
  ReportFigure(state, Median(ours), unit);
  state.counters["reference"] = Median(theirs);
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

}  // namespace tessaran_bench
