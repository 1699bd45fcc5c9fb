#pragma once

// The retry timer of the command last written. Owned by the transport's core and used only
// under its lock: it calls nothing of the host's, and starting or stopping a loop timer never
// waits. Each timer has a serial, so that a tick that was already due when its timer was
// replaced or stopped can tell that it is stale.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "tessaran/transport/message_loop.h"

namespace Tessaran::transport {

class RetryTimer {
 public:
  // Replaces the timer (stopping the one before) with one of the calling thread's loop.
  void Start(std::chrono::milliseconds interval, std::function<void(std::uint64_t)> tick) {
    const std::uint64_t serial = ++serial_;
    timer_ =
        std::make_unique<LoopTimer>(interval, [tick = std::move(tick), serial] { tick(serial); });
  }
  void Stop() { timer_.reset(); }
  void StopIf(std::uint64_t serial) {
    if (serial == serial_) Stop();
  }
  // The tick of `serial` belongs to the timer that runs now.
  [[nodiscard]] bool IsCurrent(std::uint64_t serial) const { return timer_ && serial == serial_; }

 private:
  std::unique_ptr<LoopTimer> timer_;  // null while none runs
  std::uint64_t serial_ = 0;
};

}  // namespace Tessaran::transport
