// How late the transport's bounded waits end: Open on a connect nobody answers (3000 ms), each
// retry tick (1000 ms after its write), and Abort with a read pending (at once). Beside each,
// the machine's own wait of the same length: poll on the same connect, sleep_until, and a
// thread woken from poll by an eventfd.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/console.h"
#include "support/fake_controller.h"
#include "support/figure.h"
#include "support/loopback.h"
#include "support/row.h"

namespace tessaran_bench {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;
using Tessaran::ClsData;
using Tessaran::ClsTcpIpComTh;
constexpr auto kConnectBound = 3000ms;
constexpr auto kTick = 1000ms;
constexpr auto kReadSettle = 2ms;  // for the receive to sit in its read
const char* const kLate = "ms late (median)";

// Takes its sample by value, so sorting leaves the caller's order alone. An even count averages
// the two middle values: 1, 2, 4, 9 gives 3. An empty sample gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// A function-local static, built on the first call, so both connect rows face the same listener
// and the same filled backlog.
tessaran_test::UnresponsiveListener& Unanswering() {
  static tessaran_test::UnresponsiveListener listener;
  return listener;
}

// Built on first use and kept until the process exits, because the retry row, the Abort row and
// PlainReader all connect to this one server.
Tessaran::Simulator::Server& Silent() {
  static Tessaran::Simulator::Server server(SimulatorOptions(true));
  return server;
}

// Swaps in a message box handler that does nothing for the length of a scope and puts the previous
// one back at its end. Copying is deleted because a second destructor would restore the handler
// again.
class QuietBoxes {
 public:
  QuietBoxes() : previous_(Tessaran::SetMessageBoxHandler([](auto&, auto&, auto) {})) {}
  ~QuietBoxes() { Tessaran::SetMessageBoxHandler(std::move(previous_)); }
  QuietBoxes(const QuietBoxes&) = delete;
  QuietBoxes& operator=(const QuietBoxes&) = delete;

 private:
  Tessaran::MessageBoxHandler previous_;
};

// --- Open ---

void OpenGivesUp(benchmark::State& state) {
  // Checked before any timing: with room left in the backlog the kernel would complete the
  // connect, and there would be no wait to measure.
  if (!Unanswering().full()) return state.SkipWithError("could not fill the listener's backlog");
  QuietConsole quiet;
  QuietBoxes boxes;
  std::vector<double> late;
  for (auto _ : state) {
    // A fresh transport for each pass, constructed before the clock starts and destroyed after the
    // figure is stored, so neither is part of the lateness.
    ClsTcpIpComTh transport("127.0.0.1", Unanswering().port());
    const auto start = Clock::now();
    if (transport.Open()) return state.SkipWithError("the connect was answered");
    // Taking the bound off leaves the lateness alone: a return after 3000.4 ms stores 0.4, and an
    // early return would store a negative number.
    late.push_back(Ms(Clock::now() - start - kConnectBound).count());
  }
  ReportFigure(state, Median(late), kLate);
}

void PlainConnectGivesUp(benchmark::State& state) {
  if (!Unanswering().full()) return state.SkipWithError("could not fill the listener's backlog");
  std::vector<double> late;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (PlainBoundedConnect(Unanswering().port(), kConnectBound)) {
      return state.SkipWithError("the connect was answered");
    }
    late.push_back(Ms(Clock::now() - start - kConnectBound).count());
  }
  ReportFigure(state, Median(late), kLate);
}

// --- Retry ticks ---

// Each tick against the write that started its timer: the tick's first console line after
// the echo of that write.
bool TickLateness(const std::vector<TimedConsole::Entry>& console, const std::string& echo,
                  std::vector<double>& late) {
  // Walks the console once, pairing an echo with the next retry line. An echo at 0 ms followed by
  // a retry line at 1000.3 ms adds 0.3 to `late`. Figures are appended as they are found, so they
  // stay in `late` even when the result is false.
  std::size_t ticks = 0;
  std::optional<Clock::time_point> written;
  for (const auto& [at, text] : console) {
    if (text == echo) {
      written = at;
    } else if (text.starts_with("재시도 횟수:") && written) {
      late.push_back(Ms(at - *written - kTick).count());
      // Forgetting the write keeps a second retry line from being measured against the same echo;
      // the next echo starts a new pair.
      written.reset();
      ++ticks;
    }
  }
  return ticks == 3;  // two retries and the tick at the limit
}

void RetryTicks(benchmark::State& state) {
  QuietBoxes boxes;
  TimedConsole console;
  const std::string frame = DimmerFrame();
  std::vector<double> late;
  for (auto _ : state) {
    ClsTcpIpComTh transport("127.0.0.1", Silent().port());
    if (!transport.Open()) return state.SkipWithError("connect failed");
    std::atomic<bool> ended{false};
    // The result is dropped on purpose: lines printed up to here, such as those from opening, must
    // not reach TickLateness.
    console.Take();
    transport.Send(frame);
    // The callback holds `ended` by reference, so this pass has to stay in scope until the receive
    // ends or the row gives up.
    transport.ReceiveStart([&](ClsData::ErrorCode, const std::string&) { ended.store(true); });
    // Three ticks of 1000 ms take about 3 s, so the 10 s limit is reached only when the receive
    // has gone wrong.
    if (!Tessaran::MessageLoop::RunUntil([&] { return ended.load(); }, 10s)) {
      return state.SkipWithError("the receive did not end");
    }
    if (!TickLateness(console.Take(), frame + "\n", late)) {
      return state.SkipWithError("not three ticks");
    }
  }
  ReportFigure(state, Median(late), kLate);
}

void PlainTicks(benchmark::State& state) {
  std::vector<double> late;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      // The deadline is counted from a new `start` each time, so one late wake-up does not carry
      // over into the next figure. Three sleeps per pass match the three ticks of the library row.
      std::this_thread::sleep_until(start + kTick);
      late.push_back(Ms(Clock::now() - start - kTick).count());
    }
  }
  ReportFigure(state, Median(late), kLate);
}

// --- Abort ---

void AbortWithReadPending(benchmark::State& state) {
  QuietConsole quiet;
  QuietBoxes boxes;
  ClsTcpIpComTh transport("127.0.0.1", Silent().port());
  if (!transport.Open()) return state.SkipWithError("connect failed");
  const std::string frame = DimmerFrame();
  std::vector<double> took;
  bool timedOut = true;
  for (auto _ : state) {
    transport.Send(frame);
    transport.ReceiveStart(
        [&](ClsData::ErrorCode code, const std::string&) { timedOut = code == ClsData::Timeout; });
    // Outside the timed part. Without the pause Abort could come before the receive has reached
    // its read, and the row would time something else.
    std::this_thread::sleep_for(kReadSettle);
    const auto start = Clock::now();
    transport.Abort();
    // No bound is subtracted here, since Abort is meant to return at once: the whole duration
    // counts as lateness.
    took.push_back(Ms(Clock::now() - start).count());
    if (!timedOut) return state.SkipWithError("the receive did not end as Timeout");
  }
  ReportFigure(state, Median(took), kLate);
}

// A thread blocked in poll on a silent socket and an eventfd; aborting it is setting the event
// and waiting until the thread says it has left the read.
class PlainReader {
 public:
  PlainReader() : client_(Silent().port()), event_(::eventfd(0, EFD_CLOEXEC)) {
    // Started in the constructor's body, when the mutex, the condition variable and the flags that
    // Run uses are already constructed.
    thread_ = std::thread([this] { Run(); });
  }
  ~PlainReader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      // Run's wait looks at `armed_` alone, so `stop_` by itself would not release the thread.
      // PlainAbort follows each Arm with an Abort, so the thread is between rounds when this runs.
      armed_ = true;
    }
    changed_.notify_all();
    Wake();
    thread_.join();
  }
  PlainReader(const PlainReader&) = delete;
  PlainReader& operator=(const PlainReader&) = delete;

  void Arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
    // Cleared under the same lock that arms the thread, so the next Abort waits for this round and
    // not for the flag left by the last one.
    left_ = false;
    changed_.notify_all();
  }
  void Abort() {
    // The eventfd keeps its count, so a wake sent before the thread has reached poll is not lost:
    // poll then returns at once. Call this after Arm; before the first Arm nothing would set
    // `left_` and the wait would not end.
    Wake();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return left_; });
  }

 private:
  void Wake() {
    // An eventfd takes writes of eight bytes and adds the value to its counter, hence the 64-bit
    // type.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(event_.get(), &one, sizeof one);
  }
  void Run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return armed_; });
        if (stop_) return;
      }
      pollfd fds[2] = {{event_.get(), POLLIN, 0}, {client_.fd(), POLLIN, 0}};
      // A signal can interrupt poll without either descriptor being ready, so EINTR goes back to
      // waiting.
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      std::uint64_t count = 0;
      // Reading sets the counter back to zero; otherwise the next round's poll would return
      // immediately. The descriptor is blocking, so if the socket had ended the poll, this read
      // would still wait for Wake.
      [[maybe_unused]] const auto n = ::read(event_.get(), &count, sizeof count);
      {
        std::lock_guard lock(mutex_);
        armed_ = false;
        left_ = true;
      }
      changed_.notify_all();
    }
  }

  BlockingClient client_;
  Fd event_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool left_ = false;
  bool stop_ = false;
  std::thread thread_;
};

void PlainAbort(benchmark::State& state) {
  PlainReader reader;
  std::vector<double> took;
  for (auto _ : state) {
    reader.Arm();
    std::this_thread::sleep_for(kReadSettle);
    const auto start = Clock::now();
    reader.Abort();
    took.push_back(Ms(Clock::now() - start).count());
  }
  ReportFigure(state, Median(took), kLate);
}

// Runs during static initialisation, which puts the rows in place before main. Each name is
// registered twice, the plain one with the reference suffix.
[[maybe_unused]] const bool kRegistered = [] {
  const std::string reference(kReferenceSuffix);
  const auto add = [&](const std::string& name, auto library, auto plain, bool slow) {
    auto* lib = benchmark::RegisterBenchmark(name.c_str(), library);
    auto* ref = benchmark::RegisterBenchmark((name + reference).c_str(), plain);
    for (auto* b : {lib, ref}) {
      // These rows mostly sleep, so CPU time would say little about how long a pass takes.
      b->UseRealTime();
      // A slow pass lasts about 3 s, so it is fixed at one iteration and repeated five times; the
      // Abort rows leave the iteration count to the benchmark library.
      if (slow) b->Iterations(1)->Repetitions(5);
    }
  };
  add("bounded wait: Open gives up on an unanswered connect after 3000 ms", OpenGivesUp,
      PlainConnectGivesUp, true);
  add("bounded wait: each retry tick 1000 ms after its write", RetryTicks, PlainTicks, true);
  add("bounded wait: Abort returns with a read pending", AbortWithReadPending, PlainAbort, false);
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
