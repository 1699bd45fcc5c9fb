// What sessions cost the process while each has a command pending, and once the replies are in:
// resident memory per session and threads, beside plain sockets in the same state. Each figure
// comes from a child forked from this single-threaded binary, so that memory a former run freed
// cannot hide what is new.

#include <tessaran/tessaran.h>

#include <chrono>
#include <stdexcept>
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

// Memory and threads before and after `start` has sent one command per controller, with the
// controllers silent (the command stays pending) or answering (measured once the replies are
// in). The controllers' own threads and listeners are there before, their side of each
// connection only after (the plain rows show how much that is).
template <class Start>
std::vector<double> Measure(std::size_t n, bool silent, Start start) {
  QuietConsole quiet;
  Fleet fleet(n, silent);
  const double memory = ResidentKiB();
  const int threads = ThreadCount();
  const auto keep = start(fleet);
  const bool arrived = fleet.WaitForEach([&](const Tessaran::Simulator::Counters& k) {
    return silent ? k.commandsReceived >= 1 : k.repliesSent >= 1;
  });
  if (!arrived) throw std::runtime_error("a command or its reply did not arrive");
  std::this_thread::sleep_for(kSettle);
  return {(ResidentKiB() - memory) / static_cast<double>(n),
          static_cast<double>(ThreadCount() - threads)};
}

auto StartSessions(Fleet& fleet) {
  auto sessions = fleet.Sessions();
  if (sessions.size() != fleet.size()) throw std::runtime_error("connect failed");
  for (auto& s : sessions) s->SetValue(0, 100);
  return sessions;
}

auto StartPlain(Fleet& fleet) {
  auto clients = fleet.PlainClients();
  for (auto& c : clients) c->Write(DimmerFrame());
  return clients;
}

std::vector<double> SessionsPending(std::size_t n) {
  return Measure(n, true, StartSessions);
}
std::vector<double> PlainPending(std::size_t n) {
  return Measure(n, true, StartPlain);
}
std::vector<double> SessionsIdle(std::size_t n) {
  return Measure(n, false, StartSessions);
}
std::vector<double> PlainIdle(std::size_t n) {
  return Measure(n, false, StartPlain);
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

using Measurement = std::vector<double> (*)(std::size_t);

void Register(const std::string& what, std::size_t n, Measurement sessions, Measurement plain) {
  const std::string count = std::to_string(n) + (n == 1 ? " session " : " sessions ") + what;
  const std::string memory = "footprint: " + count + ", resident memory";
  const std::string threads = "footprint: " + count + ", threads";
  const std::string reference(kReferenceSuffix);
  benchmark::RegisterBenchmark(memory.c_str(), [n, sessions](benchmark::State& state) {
    Report(state, sessions, n, 0, "KiB per session");
  })->Iterations(1);
  benchmark::RegisterBenchmark((memory + reference).c_str(), [n, plain](benchmark::State& state) {
    Report(state, plain, n, 0, "KiB per session");
  })->Iterations(1);
  benchmark::RegisterBenchmark(threads.c_str(), [n, sessions](benchmark::State& state) {
    Report(state, sessions, n, 1, "threads beside the simulators'");
  })->Iterations(1);
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const std::size_t n : {1, 10, 100, 250}) {
    Register("pending", n, SessionsPending, PlainPending);
  }
  // The receive threads stay when their commands have ended.
  Register("idle after a reply", 250, SessionsIdle, PlainIdle);
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
