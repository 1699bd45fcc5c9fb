#pragma once

// The event loop of a thread and its timers. A timer belongs to the thread that starts it and
// ticks only while that thread runs MessageLoop::RunFor or RunUntil: one tick at a time, never
// on another thread, and at most one due tick waiting however long the thread was busy.

#include <chrono>
#include <functional>
#include <memory>

#include "tessaran/export.h"

namespace Tessaran {

/// The event loop of the calling thread. The transport's retry timers tick only while the
/// thread that sent the command runs it, one tick at a time, at most one due tick waiting.
class TESSARAN_API MessageLoop {
 public:
  /// Runs this thread's loop for the given time, delivering its due ticks.
  static void RunFor(std::chrono::milliseconds duration);
  /// Runs this thread's loop until done() is true (checked after every tick and at least every
  /// 10 ms) or the timeout has passed; returns the last value of done().
  static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
};

namespace detail {
struct LoopTimerState;
}

/// A timer of the calling thread's loop, started by its constructor and stopped by Stop() or its
/// destructor. Stop() is safe from any thread and never waits for the owning thread, so a tick
/// that is already running on the owner may still finish after Stop() has returned; a tick that
/// is only due does not run. A tick that throws leaves the loop by RunFor/RunUntil.
class TESSARAN_API LoopTimer {
 public:
  /// Starts a timer that calls `tick` every `interval` through this thread's loop.
  LoopTimer(std::chrono::milliseconds interval, std::function<void()> tick);
  /// Stops the timer.
  ~LoopTimer();
  LoopTimer(const LoopTimer&) = delete;             ///< Not copyable.
  LoopTimer& operator=(const LoopTimer&) = delete;  ///< Not copyable.

  /// Stops the timer; from any thread, without waiting for a tick that is running.
  void Stop() noexcept;
  /// Whether the timer still ticks: not stopped.
  [[nodiscard]] bool IsRunning() const noexcept;

 private:
  std::shared_ptr<detail::LoopTimerState> state_;
};

}  // namespace Tessaran
