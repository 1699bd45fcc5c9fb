// Commands on a serial line, a pseudo-terminal to the simulator: a Controller round trip beside
// a plain blocking write and read of the same frame on the same line, and a round of commands
// to three controllers on one bus beside the same three exchanges done plainly, one by one.
//
// Library and reference alternate in every iteration. They cannot both be open at once: the
// engine reads everything the line brings, so between the halves the library lets go of the
// line (untimed) and takes it again. The plain descriptor is opened first and stays open: the
// library's exclusive claim only keeps later openers out.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "simulator/pty_server.h"
#include "support/figure.h"
#include "support/paired.h"

namespace tessaran_bench {
namespace {

using Tessaran::ClsData;
using Tessaran::Controller;
using Tessaran::ControllerBus;
using Tessaran::ControllerOptions;
using Tessaran::Outcome;
using Ns = std::chrono::duration<double, std::nano>;
using Clock = std::chrono::steady_clock;

const int kIds[] = {1, 2, 5};

// A blocking raw line to the simulator: one frame out, one reply line back.
class PlainLine {
 public:
  explicit PlainLine(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~PlainLine() { ::close(fd_); }
  PlainLine(const PlainLine&) = delete;
  PlainLine& operator=(const PlainLine&) = delete;

  bool ok() const { return fd_ >= 0; }

  std::string Exchange(const std::string& frame) {
    if (::write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return {};
    std::string reply;
    char chunk[256];
    while (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return {};
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return {};
      reply.append(chunk, static_cast<std::size_t>(n));
    }
    return reply;
  }

 private:
  int fd_;
};

std::string Frame(int id) {
  ClsData d;
  d.setProtcol(id < 0 ? ClsData::ProtcolTcpIp : ClsData::ProtcolEia485);
  d.setIdSetting(id < 0 ? 0 : id);
  d.setMode(ClsData::ModeDimmer);
  d.setChannel(0);
  d.setDimmer(100);
  std::string frame;
  std::string comment;
  d.MakeSendCommand(frame, comment);
  return frame;
}

// `library` and `plain` are timed; `release` and `take` hand the line over between them.
template <class Library, class Plain, class Release, class Take>
void Alternate(benchmark::State& state, const std::string& unit, Library library, Plain plain,
               Release release, Take take) {
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!library()) return state.SkipWithError("the library's operation failed");
    ours.push_back(Ns(Clock::now() - start).count());
    if (!release()) return state.SkipWithError("the line was not let go");
    const auto middle = Clock::now();
    if (!plain()) return state.SkipWithError("the plain exchange failed");
    theirs.push_back(Ns(Clock::now() - middle).count());
    if (!take()) return state.SkipWithError("the line could not be taken back");
  }
  ReportFigure(state, Median(ours), unit);
  state.counters["reference"] = Median(theirs);
}

ControllerOptions OnLine(const std::string& path) {
  ControllerOptions o;
  o.serial.device = path;
  o.reconnect = false;
  return o;
}

void SerialRoundTrip(benchmark::State& state) {
  Tessaran::Simulator::PtyServer server({});
  PlainLine plain(server.path());
  const std::string frame = Frame(-1);
  if (!plain.ok() || plain.Exchange(frame).empty()) return state.SkipWithError("no simulator");
  Controller c(OnLine(server.path()));
  if (!c.Connect()) return state.SkipWithError("connect failed");
  Alternate(
      state, "ns per round trip (median)", [&] { return c.SetLevel(1, 100).accepted; },
      [&] { return !plain.Exchange(frame).empty(); }, [&] { return c.Disconnect().accepted; },
      [&] { return c.Connect().accepted; });
}

void BusRound(benchmark::State& state) {
  Tessaran::Simulator::PtyOptions sim;
  sim.ids.assign(std::begin(kIds), std::end(kIds));
  Tessaran::Simulator::PtyServer server(sim);
  PlainLine plain(server.path());
  std::vector<std::string> frames;
  for (const int id : kIds) frames.push_back(Frame(id));
  if (!plain.ok() || plain.Exchange(frames[0]).empty()) return state.SkipWithError("no simulator");
  auto bus = std::make_shared<ControllerBus>(OnLine(server.path()));
  std::vector<std::unique_ptr<Controller>> controllers;
  for (const int id : kIds) {
    ControllerOptions o;
    o.protocol = ClsData::ProtcolEia485;
    o.id = id;
    controllers.push_back(std::make_unique<Controller>(o, bus));
  }
  if (!bus->Connect()) return state.SkipWithError("connect failed");
  const auto round = [&] {
    std::vector<std::future<Outcome>> pending;
    for (auto& c : controllers) pending.push_back(c->SetLevelAsync(1, 100));
    bool all = true;
    for (auto& p : pending) all = p.get().accepted && all;
    return all;
  };
  const auto plainRound = [&] {
    bool all = true;
    for (const std::string& f : frames) all = !plain.Exchange(f).empty() && all;
    return all;
  };
  Alternate(
      state, "ns per round of 3 commands on one bus (median)", round, plainRound,
      [&] { return bus->Disconnect().accepted; }, [&] { return bus->Connect().accepted; });
}

[[maybe_unused]] const bool kRegistered = [] {
  benchmark::RegisterBenchmark("serial: SetLevel round trip over a pty", SerialRoundTrip)
      ->UseRealTime();
  benchmark::RegisterBenchmark("serial bus: a round of SetLevel to IDs 1, 2, 5", BusRound)
      ->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
