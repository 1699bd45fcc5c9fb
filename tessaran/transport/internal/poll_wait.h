#pragma once

// Waits until a socket is ready, a deadline has passed, or one of some wake descriptors (see
// WakeEvent) has become readable, whichever comes first.

#include <chrono>
#include <cstddef>
#include <span>

namespace Tessaran::transport {

using Clock = std::chrono::steady_clock;

struct WaitResult {
  enum Kind { Ready, TimedOut, Woken } kind;
  std::size_t wokenBy = 0;  // index into the wake descriptors, for Woken
};

inline constexpr std::size_t kMaxWakeFds = 4;

// At most kMaxWakeFds wake descriptors (std::invalid_argument beyond).
// `events` as for poll(); errors and hang-ups count as ready so that the next call reports them.
// A wake descriptor is looked at before the socket: a wake-up wins over data.
WaitResult WaitReady(int fd, short events, Clock::time_point deadline,
                     std::span<const int> wakeFds);

}  // namespace Tessaran::transport
