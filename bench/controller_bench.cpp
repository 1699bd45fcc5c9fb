// Controller, the host API, beside a plain client doing the same exchanges with the same peer:
// a minimal controller in a process of its own (bench/peer) on a CPU of its own, the client on
// others, so every figure is the client's alone. Rows: the blocking SetLevel round trip, quiet
// and with two busy loops on the client's CPUs, and its context switches; one asynchronous
// round of SetLevel to N controllers (a curve, so growth shows) beside a single-threaded epoll
// client; per command at 1,000 controllers the CPU and the heap allocations (counted at the
// malloc level); heap and resident memory per controller; threads; idle CPU. The round and the
// CPU also on an engine that the host's thread runs itself, which spares the hand-off between
// threads that a completion on the library's own thread costs; and the short rounds beside a
// plain client that makes that hand-off too (its replies read on a second thread).

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/alloc_counter.h"
#include "support/figure.h"
#include "support/loopback.h"
#include "support/paired.h"
#include "support/peer.h"
#include "support/process.h"
#include "support/rounds.h"
#include "support/row.h"

namespace tessaran_bench {
namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
using Tessaran::ControllerEngine;
using Tessaran::Outcome;
constexpr std::size_t kPlant = 1000;
constexpr std::array<std::size_t, 5> kCurve = {1, 10, 100, 1000, 5000};
constexpr int kRounds = 20;  // rounds per figure of the per-command rows
constexpr auto kSettle = 200ms;
constexpr auto kWindow = 2500ms;

template <class LibraryRoundType, class PlainRoundType = EpollRound>
void Round(benchmark::State& state, std::size_t n) {
  LibraryRoundType library(n);
  PlainRoundType plain(n);
  Paired(state, "ns per round of " + std::to_string(n) + " commands (median)", std::ref(library),
         std::ref(plain));
}

// Spinning threads of this process, so they run on the client's CPUs: a host busy with images.
class BusyLoops {
 public:
  explicit BusyLoops(int n) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyLoops() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct Blocking {
  Blocking() : controller(OptionsFor(DimmerPeer().port()), engine), client(DimmerPeer().port()) {
    if (!controller.Connect()) throw std::runtime_error("connect failed");
    if (controller.SetLevel(1, 100).frame != frame) throw std::runtime_error("another frame");
  }
  bool Library() { return controller.SetLevel(1, 100).accepted; }
  bool Plain() { return client.Exchange(frame).size() == DimmerReply().size() + 2; }

  std::string frame = DimmerFrame();
  std::shared_ptr<ControllerEngine> engine = std::make_shared<ControllerEngine>(1);
  Controller controller;
  BlockingClient client;
};

void BlockingRoundTrip(benchmark::State& state, int busy) {
  Blocking b;
  BusyLoops loops(busy);
  Paired(
      state, "ns per round trip (median)", [&] { return b.Library(); }, [&] { b.Plain(); });
}

long ContextSwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Context switches of the whole process per call, over `calls` calls of `op`.
template <class Op>
double SwitchesPer(int calls, Op op) {
  const long before = ContextSwitches();
  for (int i = 0; i < calls; ++i) op();
  return static_cast<double>(ContextSwitches() - before) / calls;
}

void BlockingSwitches(benchmark::State& state) {
  Blocking b;
  for (auto _ : state) {
    ReportFigure(state, SwitchesPer(2000, [&] { return b.Library(); }),
                 "context switches per call");
    state.counters["reference"] = SwitchesPer(2000, [&] { return b.Plain(); });
  }
}

// CPU time of the process and heap allocations per command over kRounds rounds of `round`.
template <class RoundOp>
std::pair<double, double> PerCommand(RoundOp& round, std::size_t n) {
  round();  // warm: handler memory and buffers in place
  const double cpu = CpuSeconds();
  const std::uint64_t allocations = AllocationCount();
  for (int i = 0; i < kRounds; ++i) {
    if (!round()) throw std::runtime_error("a round failed");
  }
  const double commands = static_cast<double>(n) * kRounds;
  return {(CpuSeconds() - cpu) * 1e6 / commands,
          static_cast<double>(AllocationCount() - allocations) / commands};
}

template <class LibraryRoundType>
void CpuPerCommand(benchmark::State& state) {
  LibraryRoundType library(kPlant);
  EpollRound plain(kPlant);
  for (auto _ : state) {
    ReportFigure(state, PerCommand(library, kPlant).first, "µs of CPU per command");
    state.counters["reference"] = PerCommand(plain, kPlant).first;
  }
}

void AllocationsPerCommand(benchmark::State& state) {
  LibraryRound library(kPlant);
  EpollRound plain(kPlant);
  for (auto _ : state) {
    ReportFigure(state, PerCommand(library, kPlant).second, "heap allocations per command");
    state.counters["reference"] = PerCommand(plain, kPlant).second;
  }
}

// Heap and resident memory per controller (or plain connection) once each has had its reply,
// and the threads that came with them; measured in a fresh child.
template <class Start>
std::vector<double> Footprint(Start start) {
  const double memory = ResidentKiB();
  const std::int64_t heap = LiveHeapBytes();
  const int threads = ThreadCount();
  const auto keep = start();
  std::this_thread::sleep_for(kSettle);
  const auto n = static_cast<double>(kPlant);
  return {(ResidentKiB() - memory) / n, static_cast<double>(LiveHeapBytes() - heap) / 1024.0 / n,
          static_cast<double>(ThreadCount() - threads)};
}

auto StartControllers() {
  auto engine = std::make_shared<ControllerEngine>(1);
  auto plant = Plant(kPlant, engine);
  std::vector<std::future<Outcome>> sets;
  for (auto& c : plant) sets.push_back(c->SetLevelAsync(1, 100));
  for (auto& s : sets) {
    if (!s.get()) throw std::runtime_error("a command failed");
  }
  return std::make_pair(engine, std::move(plant));
}

auto StartPlain() {
  auto clients = PlainClients(kPlant);
  for (auto& c : clients) c->Exchange(DimmerFrame());
  return clients;
}

void ReportChild(benchmark::State& state, const std::function<std::vector<double>()>& measure,
                 std::size_t which, const std::string& unit) {
  for (auto _ : state) {
    std::string error;
    const auto figures = MeasureInChild(measure, error);
    if (!figures || figures->size() <= which) return state.SkipWithError(error.c_str());
    ReportFigure(state, (*figures)[which], unit);
  }
}

// CPU of the client process over a window in which nothing is asked of anyone.
double IdleCpu() {
  std::this_thread::sleep_for(kSettle);
  const double cpu = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kWindow);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return 100.0 * (CpuSeconds() - cpu) / wall.count();
}

const char* const kCpuUnit = "% of one CPU (client) while idle";

void ControllersIdle(benchmark::State& state) {
  auto engine = std::make_shared<ControllerEngine>(1);
  auto plant = Plant(kPlant, engine);
  for (auto _ : state) ReportFigure(state, IdleCpu(), kCpuUnit);
}

void PlainIdle(benchmark::State& state) {
  auto clients = PlainClients(kPlant);
  for (auto _ : state) ReportFigure(state, IdleCpu(), kCpuUnit);
}

void RegisterMemory(const std::string& name, std::size_t which, const std::string& unit) {
  const std::string reference(kReferenceSuffix);
  benchmark::RegisterBenchmark(name.c_str(),
                               [=](benchmark::State& s) {
                                 ReportChild(
                                     s, [] { return Footprint(StartControllers); }, which, unit);
                               })
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark((name + reference).c_str(),
                               [=](benchmark::State& s) {
                                 ReportChild(
                                     s, [] { return Footprint(StartPlain); }, which, unit);
                               })
      ->Iterations(1)
      ->Repetitions(3);
}

[[maybe_unused]] const bool kRegistered = [] {
  PinClient();
  DimmerPeer();  // before any child is forked, so no child measures the peer's start
  const std::string reference(kReferenceSuffix);
  benchmark::RegisterBenchmark("controller: blocking SetLevel round trip", [](benchmark::State& s) {
    BlockingRoundTrip(s, 0);
  })->UseRealTime();
  benchmark::RegisterBenchmark(
      "controller: blocking SetLevel round trip, two busy loops on the client's CPUs",
      [](benchmark::State& s) { BlockingRoundTrip(s, 2); })
      ->UseRealTime();
  benchmark::RegisterBenchmark("controller: blocking SetLevel, context switches", BlockingSwitches)
      ->Iterations(1)
      ->Repetitions(5);
  for (const std::size_t n : kCurve) {
    const std::string name =
        "controller: async SetLevel round, " + std::to_string(n) + " controllers";
    benchmark::RegisterBenchmark(name.c_str(),
                                 [n](benchmark::State& s) { Round<LibraryRound>(s, n); })
        ->UseRealTime()
        ->Repetitions(5);
  }
  for (const std::size_t n : kCurve) {
    const std::string name = "controller: async SetLevel round, " + std::to_string(n) +
                             " controllers, engine on the host's thread";
    benchmark::RegisterBenchmark(name.c_str(),
                                 [n](benchmark::State& s) { Round<HostLoopRound>(s, n); })
        ->UseRealTime()
        ->Repetitions(5);
  }
  // Where the hand-off between the engine and the host thread is most of a round.
  for (const std::size_t n : {kCurve[0], kCurve[1]}) {
    const std::string name = "controller: async SetLevel round, " + std::to_string(n) +
                             " controllers, beside a plain client that reads on a second thread";
    benchmark::RegisterBenchmark(
        name.c_str(), [n](benchmark::State& s) { Round<LibraryRound, HandedEpollRound>(s, n); })
        ->UseRealTime()
        ->Repetitions(5);
  }
  benchmark::RegisterBenchmark("controller: 1000 controllers, CPU per async command",
                               CpuPerCommand<LibraryRound>)
      ->Iterations(1)
      ->Repetitions(5);
  benchmark::RegisterBenchmark(
      "controller: 1000 controllers, CPU per async command, engine on the host's thread",
      CpuPerCommand<HostLoopRound>)
      ->Iterations(1)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("controller: 1000 controllers, heap allocations per async command",
                               AllocationsPerCommand)
      ->Iterations(1)
      ->Repetitions(5);
  RegisterMemory("controller: 1000 controllers after a reply, resident memory", 0,
                 "KiB per controller");
  RegisterMemory("controller: 1000 controllers after a reply, heap in use", 1,
                 "KiB per controller");
  benchmark::RegisterBenchmark("controller: 1000 controllers, threads of the library",
                               [](benchmark::State& s) {
                                 ReportChild(
                                     s, [] { return Footprint(StartControllers); }, 2, "threads");
                               })
      ->Iterations(1)
      ->Repetitions(1);
  const std::string idle = "controller: CPU while 1000 controllers are idle";
  benchmark::RegisterBenchmark(idle.c_str(), ControllersIdle)->Iterations(1)->Repetitions(3);
  benchmark::RegisterBenchmark((idle + reference).c_str(), PlainIdle)
      ->Iterations(1)
      ->Repetitions(3);
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
