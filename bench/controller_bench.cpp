// Controller, the host API on one event loop, beside plain code doing the same on the same
// simulators: a blocking SetLevel round trip; 1,000 controllers in one process (one asynchronous
// round to all of them, resident memory per controller, the library's threads); and the CPU
// that 1,000 idle controllers use.

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/figure.h"
#include "support/fleet.h"
#include "support/paired.h"
#include "support/process.h"
#include "support/row.h"

namespace tessaran_bench {
namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
using Tessaran::ControllerEngine;
using Tessaran::Outcome;
constexpr std::size_t kPlant = 1000;
constexpr auto kSettle = 200ms;
constexpr auto kWindow = 2500ms;

Tessaran::Simulator::Server& Simulator() {
  static Tessaran::Simulator::Server server(SimulatorOptions());
  return server;
}

Tessaran::ControllerOptions OptionsFor(std::uint16_t port) {
  Tessaran::ControllerOptions o;
  o.host = "127.0.0.1";
  o.port = port;
  o.checksum = true;  // the frame the plain reference writes: DimmerFrame()
  return o;
}

// One controller per simulator of the fleet, all on `engine`, connected at once.
std::vector<std::unique_ptr<Controller>> Plant(Fleet& fleet,
                                               const std::shared_ptr<ControllerEngine>& engine) {
  std::vector<std::unique_ptr<Controller>> plant;
  std::vector<std::future<Outcome>> connects;
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    plant.push_back(std::make_unique<Controller>(OptionsFor(fleet.server(i).port()), engine));
    connects.push_back(plant.back()->ConnectAsync());
  }
  for (auto& c : connects) {
    if (!c.get()) throw std::runtime_error("connect failed");
  }
  return plant;
}

// Waits until `n` completions have come and says whether all were accepted.
class Tally {
 public:
  void Add(bool accepted) {
    std::lock_guard lock(mutex_);
    ++done_;
    ok_ = ok_ && accepted;
    if (done_ >= expected_) changed_.notify_all();
  }
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    expected_ = n;
    changed_.wait_for(lock, 10s, [&] { return done_ >= expected_; });
    const bool ok = ok_ && done_ >= n;
    done_ = 0;
    ok_ = true;
    return ok;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t done_ = 0;
  std::size_t expected_ = SIZE_MAX;
  bool ok_ = true;
};

void BlockingRoundTrip(benchmark::State& state) {
  auto engine = std::make_shared<ControllerEngine>(1);
  Controller controller(OptionsFor(Simulator().port()), engine);
  if (!controller.Connect()) return state.SkipWithError("connect failed");
  BlockingClient client(Simulator().port());
  const std::string frame = DimmerFrame();
  if (controller.SetLevel(1, 100).frame != frame) return state.SkipWithError("another frame");
  const auto library = [&] { return controller.SetLevel(1, 100).accepted; };
  const auto plain = [&] { benchmark::DoNotOptimize(client.Exchange(frame)); };
  Paired(state, "ns per round trip (median)", library, plain);
}

// The machine's own cost of a round: every frame written, then one epoll loop reading every
// reply line.
class EpollRound {
 public:
  explicit EpollRound(Fleet& fleet) : clients_(fleet.PlainClients()), epoll_(::epoll_create1(0)) {
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      const int fd = clients_[i]->fd();
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u64 = i;
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &e);
    }
    lines_.resize(clients_.size());
  }

  void operator()() {
    for (auto& c : clients_) ::send(c->fd(), frame_.data(), frame_.size(), MSG_NOSIGNAL);
    std::size_t remaining = clients_.size();
    std::array<epoll_event, 256> events{};
    std::array<char, 256> buffer{};
    while (remaining > 0) {
      const int n = ::epoll_wait(epoll_.get(), events.data(), events.size(), 10000);
      if (n <= 0) return;
      for (int k = 0; k < n; ++k) {
        const std::size_t i = events[k].data.u64;
        const ssize_t got = ::read(clients_[i]->fd(), buffer.data(), buffer.size());
        if (got <= 0) continue;
        lines_[i].append(buffer.data(), static_cast<std::size_t>(got));
        if (lines_[i].ends_with("\r\n")) {
          lines_[i].clear();
          --remaining;
        }
      }
    }
  }

 private:
  std::vector<std::unique_ptr<BlockingClient>> clients_;
  Fd epoll_;
  std::vector<std::string> lines_;
  std::string frame_ = DimmerFrame();
};

void PlantRound(benchmark::State& state) {
  Fleet fleet(kPlant, false);
  auto engine = std::make_shared<ControllerEngine>(1);
  auto plant = Plant(fleet, engine);
  EpollRound plain(fleet);
  Tally tally;
  const auto round = [&] {
    for (auto& c : plant) {
      c->SetLevelAsync(1, 100, [&tally](Outcome out) { tally.Add(out.accepted); });
    }
    return tally.WaitFor(plant.size());
  };
  Paired(state, "ns per round of 1000 commands (median)", round, std::ref(plain));
}

// Resident memory per controller (or plain connection) once each has had its reply, and the
// threads that came with them. Measured in a child, beside the simulators that are there before.
template <class Start>
std::vector<double> Footprint(Start start) {
  Fleet fleet(kPlant, false);
  const double memory = ResidentKiB();
  const int threads = ThreadCount();
  const auto keep = start(fleet);
  std::this_thread::sleep_for(kSettle);
  return {(ResidentKiB() - memory) / static_cast<double>(kPlant),
          static_cast<double>(ThreadCount() - threads)};
}

auto StartControllers(Fleet& fleet) {
  auto engine = std::make_shared<ControllerEngine>(1);
  auto plant = Plant(fleet, engine);
  std::vector<std::future<Outcome>> sets;
  for (auto& c : plant) sets.push_back(c->SetLevelAsync(1, 100));
  for (auto& s : sets) {
    if (!s.get()) throw std::runtime_error("a command failed");
  }
  return std::make_pair(engine, std::move(plant));
}

auto StartPlain(Fleet& fleet) {
  auto clients = fleet.PlainClients();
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

// CPU of the whole process (the simulators' threads included) over a window in which nothing
// is asked of anyone.
double IdleCpu() {
  std::this_thread::sleep_for(kSettle);
  const double cpu = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kWindow);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return 100.0 * (CpuSeconds() - cpu) / wall.count();
}

const char* const kCpuUnit = "% of one CPU (process) while idle";

void ControllersIdle(benchmark::State& state) {
  Fleet fleet(kPlant, false);
  auto engine = std::make_shared<ControllerEngine>(1);
  auto plant = Plant(fleet, engine);
  for (auto _ : state) ReportFigure(state, IdleCpu(), kCpuUnit);
}

void PlainIdle(benchmark::State& state) {
  Fleet fleet(kPlant, false);
  auto clients = fleet.PlainClients();
  for (auto _ : state) ReportFigure(state, IdleCpu(), kCpuUnit);
}

[[maybe_unused]] const bool kRegistered = [] {
  const std::string reference(kReferenceSuffix);
  benchmark::RegisterBenchmark("controller: blocking SetLevel round trip", BlockingRoundTrip)
      ->UseRealTime();
  benchmark::RegisterBenchmark("controller: 1000 controllers, one async SetLevel round", PlantRound)
      ->UseRealTime()
      ->Repetitions(5);
  const std::string memory = "controller: 1000 controllers after a reply, resident memory";
  benchmark::RegisterBenchmark(memory.c_str(),
                               [](benchmark::State& s) {
                                 ReportChild(
                                     s, [] { return Footprint(StartControllers); }, 0,
                                     "KiB per controller");
                               })
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark((memory + reference).c_str(),
                               [](benchmark::State& s) {
                                 ReportChild(
                                     s, [] { return Footprint(StartPlain); }, 0,
                                     "KiB per controller");
                               })
      ->Iterations(1)
      ->Repetitions(3);
  benchmark::RegisterBenchmark("controller: 1000 controllers, threads of the library",
                               [](benchmark::State& s) {
                                 ReportChild(
                                     s, [] { return Footprint(StartControllers); }, 1,
                                     "threads beside the simulators'");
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
