// Sessions at scale, each to its own simulated controller, driven from one host thread: the
// wall time of a round in which every session sends at once (beside plain sockets doing the
// same), and the CPU the process uses while 100 sessions wait on commands nobody answers.

#include <tessaran/tessaran.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/console.h"
#include "support/figure.h"
#include "support/fleet.h"
#include "support/paired.h"
#include "support/peer.h"
#include "support/process.h"
#include "support/row.h"

namespace tessaran_bench {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kWaiting = 100;
constexpr auto kSettle = 100ms;
constexpr auto kWindow = 2500ms;
constexpr auto kRetry = 1000ms;

std::string RoundUnit(std::size_t n) {
  return "ns per round of " + std::to_string(n) + (n == 1 ? " command" : " commands") + " (median)";
}

// A round of the sessions alternates with a round of plain blocking sockets, each connected to
// the benchmarks' peer in its own process: N writes, then N reads.
void Rounds(benchmark::State& state, std::size_t n) {
  RaiseFileLimit();
  const std::string frame = DimmerFrame();
  EchoCounter echoes(DimmerReply() + "\r\n\n");
  std::vector<std::unique_ptr<Tessaran::ManagementMain>> sessions;
  std::vector<std::unique_ptr<BlockingClient>> clients;
  for (std::size_t i = 0; i < n; ++i) {
    sessions.push_back(std::make_unique<Tessaran::ManagementMain>());
    if (!sessions.back()->Connect("127.0.0.1", PeerPort())) {
      return state.SkipWithError("connect failed");
    }
    clients.push_back(std::make_unique<BlockingClient>(PeerPort()));
  }
  std::uint64_t expected = 0;
  const auto round = [&] {
    for (auto& s : sessions) s->SetValue(0, 100);
    expected += n;
    return echoes.WaitUntil(expected, 10s);
  };
  const auto plain = [&] {
    for (auto& c : clients) c->Write(frame);
    for (auto& c : clients) benchmark::DoNotOptimize(c->ReadLine());
  };
  Paired(state, RoundUnit(n), round, plain);
}

// CPU of the whole process (simulators included) over a window in which every command is
// pending; the host thread runs its loop, so the retries of the window are counted too.
template <class Wait>
double CpuWhileWaiting(Wait wait) {
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  wait(kWindow);
  const std::chrono::duration<double> wall = Clock::now() - start;
  return 100.0 * (CpuSeconds() - cpu) / wall.count();
}

const char* const kCpuUnit = "% of one CPU (process) while all wait";

void SessionsWaiting(benchmark::State& state) {
  QuietConsole quiet;
  Fleet fleet(kWaiting, true);
  for (auto _ : state) {
    auto sessions = fleet.Sessions();
    if (sessions.size() != kWaiting) return state.SkipWithError("connect failed");
    for (auto& s : sessions) s->SetValue(0, 100);
    Tessaran::MessageLoop::RunFor(kSettle);
    ReportFigure(state, CpuWhileWaiting(Tessaran::MessageLoop::RunFor), kCpuUnit);
    for (auto& s : sessions) s->DisConnect();
  }
}

// The same protocol in plain code: the command written again each second, as the retries do,
// from a thread that sleeps in between.
void PlainWaiting(benchmark::State& state) {
  Fleet fleet(kWaiting, true);
  const std::string frame = DimmerFrame();
  for (auto _ : state) {
    auto clients = fleet.PlainClients();
    const auto sent = Clock::now();
    for (auto& c : clients) c->Write(frame);
    std::this_thread::sleep_for(kSettle);
    const auto rewrite = [&](std::chrono::milliseconds window) {
      const auto end = Clock::now() + window;
      for (auto next = sent + kRetry; next < end; next += kRetry) {
        std::this_thread::sleep_until(next);
        for (auto& c : clients) c->Write(frame);
      }
      std::this_thread::sleep_until(end);
    };
    ReportFigure(state, CpuWhileWaiting(rewrite), kCpuUnit);
  }
}

[[maybe_unused]] const bool kRegistered = [] {
  PinClient();
  const std::string reference(kReferenceSuffix);
  for (const std::size_t n : {1, 10, 100, 250}) {
    const std::string name =
        "scale: " + std::to_string(n) + (n == 1 ? " session" : " sessions") + ", one round";
    benchmark::RegisterBenchmark(name.c_str(), [n](benchmark::State& s) {
      Rounds(s, n);
    })->UseRealTime();
  }
  const std::string waiting = "scale: CPU while 100 sessions wait on unanswered commands";
  benchmark::RegisterBenchmark(waiting.c_str(), SessionsWaiting)->Iterations(1)->Repetitions(5);
  benchmark::RegisterBenchmark((waiting + reference).c_str(), PlainWaiting)
      ->Iterations(1)
      ->Repetitions(5);
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
