// What sessions cost the process while each has a command pending: resident memory per session
// and threads, beside plain sockets with the same command pending. Each figure comes from a
// child forked from this single-threaded binary, so that memory a former run freed cannot hide
// what is new.

#include <tessaran/tessaran.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/console.h"
#include "support/figure.h"
#include "support/fleet.h"
#include "support/process.h"
#include "support/row.h"

namespace tessaran_bench {
namespace {

using namespace std::chrono_literals;
// Long enough for every receive to sit in its read.
constexpr auto kSettle = 200ms;

struct Footprint {
  double kibPerSession;
  double threads;
};

// Memory and threads before and after `start` gets one command pending per silent controller;
// the controllers' own threads and listeners are there before, their side of each connection
// only after (the plain row shows how much that is).
template <class Start>
std::vector<double> Measure(std::size_t n, Start start) {
  QuietConsole quiet;
  Fleet fleet(n, true);
  const double memory = ResidentKiB();
  const int threads = ThreadCount();
  const auto keep = start(fleet);
  if (!fleet.WaitForCommands(1)) throw std::runtime_error("a command did not arrive");
  std::this_thread::sleep_for(kSettle);
  return {(ResidentKiB() - memory) / static_cast<double>(n),
          static_cast<double>(ThreadCount() - threads)};
}

std::vector<double> Sessions(std::size_t n) {
  return Measure(n, [](Fleet& fleet) {
    auto sessions = fleet.Sessions();
    if (sessions.size() != fleet.size()) throw std::runtime_error("connect failed");
    for (auto& s : sessions) s->SetValue(0, 100);
    return sessions;
  });
}

std::vector<double> PlainSockets(std::size_t n) {
  return Measure(n, [](Fleet& fleet) {
    auto clients = fleet.PlainClients();
    for (auto& c : clients) c->Write(DimmerFrame());
    return clients;
  });
}

// One figure of the child's: 0 memory per session, 1 threads.
void Report(benchmark::State& state, std::vector<double> (*measure)(std::size_t), std::size_t n,
            std::size_t which, const std::string& unit) {
  for (auto _ : state) {
    std::string error;
    const auto figures = MeasureInChild([&] { return measure(n); }, error);
    if (!figures || figures->size() <= which) return state.SkipWithError(error.c_str());
    ReportFigure(state, (*figures)[which], unit);
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  const std::string reference(kReferenceSuffix);
  for (const std::size_t n : {1, 10, 100, 250}) {
    const std::string count = std::to_string(n) + (n == 1 ? " session" : " sessions");
    const std::string memory = "footprint: " + count + " pending, resident memory";
    const std::string threads = "footprint: " + count + " pending, threads";
    benchmark::RegisterBenchmark(memory.c_str(), [n](benchmark::State& state) {
      Report(state, Sessions, n, 0, "KiB per session");
    })->Iterations(1);
    benchmark::RegisterBenchmark((memory + reference).c_str(), [n](benchmark::State& state) {
      Report(state, PlainSockets, n, 0, "KiB per session");
    })->Iterations(1);
    benchmark::RegisterBenchmark(threads.c_str(), [n](benchmark::State& state) {
      Report(state, Sessions, n, 1, "threads beside the simulators'");
    })->Iterations(1);
  }
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
