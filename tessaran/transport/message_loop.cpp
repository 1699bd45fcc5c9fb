#include "tessaran/transport/message_loop.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace Tessaran {

using Clock = std::chrono::steady_clock;

namespace detail {

struct LoopTimerState {
  LoopTimerState(Clock::duration period, std::function<void()> handler)
      : interval(period), tick(std::move(handler)), due(Clock::now() + period) {}

  const Clock::duration interval;
  const std::function<void()> tick;
  std::atomic<bool> stopped{false};
  // Only the owning thread touches these.
  Clock::time_point due;
  bool ticking = false;
};

}  // namespace detail

namespace {

using detail::LoopTimerState;
using TimerList = std::vector<std::shared_ptr<LoopTimerState>>;

constexpr auto kDoneCheck = std::chrono::milliseconds(10);

// The timers started on this thread. Only this thread touches the list, so it needs no lock;
// other threads reach a timer only through its atomic stop flag.
TimerList& ThreadTimers() {
  thread_local TimerList timers;
  return timers;
}

void PruneStopped(TimerList& timers) {
  std::erase_if(timers, [](const auto& t) { return t->stopped.load(); });
}

std::shared_ptr<LoopTimerState> EarliestTimer() {
  TimerList& timers = ThreadTimers();
  PruneStopped(timers);
  std::shared_ptr<LoopTimerState> best;
  for (const auto& t : timers) {
    if (!t->ticking && (!best || t->due < best->due)) best = t;
  }
  return best;
}

class TickingMark {
 public:
  explicit TickingMark(LoopTimerState& timer) : timer_(timer) { timer_.ticking = true; }
  ~TickingMark() { timer_.ticking = false; }
  TickingMark(const TickingMark&) = delete;
  TickingMark& operator=(const TickingMark&) = delete;

 private:
  LoopTimerState& timer_;
};

// Runs one due tick, if any. The periods that passed while the thread was busy collapse into
// this one tick; the next falls due on the timer's own cadence.
bool DispatchDue(Clock::time_point now) {
  const auto timer = EarliestTimer();
  if (!timer || timer->due > now) return false;
  timer->due += timer->interval * ((now - timer->due) / timer->interval + 1);
  if (timer->stopped.load()) return true;
  const TickingMark mark(*timer);
  timer->tick();
  return true;
}

bool Run(Clock::time_point deadline, const std::function<bool()>* done) {
  for (;;) {
    if (done != nullptr && (*done)()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return done != nullptr && (*done)();
    if (DispatchDue(now)) continue;
    auto wake = deadline;
    if (const auto timer = EarliestTimer()) wake = std::min(wake, timer->due);
    if (done != nullptr) wake = std::min(wake, now + kDoneCheck);
    std::this_thread::sleep_until(wake);
  }
}

}  // namespace

void MessageLoop::RunFor(std::chrono::milliseconds duration) {
  Run(Clock::now() + duration, nullptr);
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return Run(Clock::now() + timeout, &done);
}

LoopTimer::LoopTimer(std::chrono::milliseconds interval, std::function<void()> tick)
    : state_(std::make_shared<LoopTimerState>(
          std::max<Clock::duration>(interval, std::chrono::milliseconds(1)), std::move(tick))) {
  TimerList& timers = ThreadTimers();
  // A thread that never runs its loop would otherwise keep every stopped timer.
  PruneStopped(timers);
  timers.push_back(state_);
}

LoopTimer::~LoopTimer() {
  Stop();
}

void LoopTimer::Stop() noexcept {
  state_->stopped.store(true);
}

bool LoopTimer::IsRunning() const noexcept {
  return !state_->stopped.load();
}

}  // namespace Tessaran
