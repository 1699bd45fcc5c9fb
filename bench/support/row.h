#pragma once

// One row of the table: the library's call and a hand-written reference that leaves the same
// result, measured in the same binary so their ratio means something.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/alloc_counter.h"

namespace tessaran_bench {

// bench/table.py pairs a row with the benchmark named like it plus this suffix.
inline constexpr std::string_view kReferenceSuffix = "/reference";

// What a call left behind: its result code and every out-text.
struct Outcome {
  int code = 0;
  std::vector<std::string> texts;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Times `op` on a fixture and reports heap allocations per call as the counter "allocs". The
// fixture keeps its out-texts across calls, as a host that reuses its strings would, and one
// call before the loop gives them their capacity.
template <class Fixture>
void Measure(benchmark::State& state, Fixture& fixture, void (Fixture::*op)()) {
  (fixture.*op)();
  const std::uint64_t before = AllocationCount();
  for (auto _ : state) {
    (fixture.*op)();
    benchmark::DoNotOptimize(fixture);
  }
  const auto made = static_cast<double>(AllocationCount() - before);
  state.counters["allocs"] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
}

inline void Describe(const char* who, const Outcome& o) {
  std::fprintf(stderr, "  %s: code %d", who, o.code);
  for (const std::string& t : o.texts) std::fprintf(stderr, " [%s]", t.c_str());
  std::fprintf(stderr, "\n");
}

// A reference that computes something else would make the ratio a lie, and so would a case
// the library refuses: both stop the binary before anything is timed. The library is called
// twice, so a result that depends on the out-texts' old content shows too.
template <class Fixture, class Case>
void Verify(const std::string& name, const Case& c) {
  Fixture library(c);
  library.Library();
  const Outcome first = library.Result();
  library.Library();
  Fixture reference(c);
  reference.Reference();
  if (first.code == 0 && first == library.Result() && first == reference.Result()) return;
  std::fprintf(stderr, "%s: reference and library disagree\n", name.c_str());
  Describe("library", first);
  Describe("library again", library.Result());
  Describe("reference", reference.Result());
  std::exit(1);
}

// A fixture is built from its case and offers Library(), Reference() and Result().
template <class Fixture, class Case>
void RegisterRow(const std::string& name, const Case& c) {
  Verify<Fixture>(name, c);
  benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& state) {
    Fixture fixture(c);
    Measure(state, fixture, &Fixture::Library);
  });
  const std::string reference = name + std::string(kReferenceSuffix);
  benchmark::RegisterBenchmark(reference.c_str(), [c](benchmark::State& state) {
    Fixture fixture(c);
    Measure(state, fixture, &Fixture::Reference);
  });
}

}  // namespace tessaran_bench
