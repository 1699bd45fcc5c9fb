#pragma once

// What this process holds, read from /proc: open descriptors, threads and resident memory. For
// tests that must leave nothing behind or keep memory bounded.

#include <chrono>
#include <cstddef>
#include <ostream>

namespace tessaran_test {

struct Resources {
  std::size_t fds = 0;
  std::size_t threads = 0;
  friend bool operator==(const Resources&, const Resources&) = default;
};

inline void PrintTo(const Resources& r, std::ostream* os) {
  *os << r.fds << " descriptors, " << r.threads << " threads";
}

Resources CountResources();

// The counts to compare against later: taken after one thread has been started and joined,
// since ThreadSanitizer starts a thread of its own along with a process's first one.
Resources BaselineResources();

// A joined thread leaves /proc a moment after the join returns, so counts are compared after
// waiting up to `timeout` for them to come back to `baseline`; returns the last counts seen.
Resources WaitForResources(const Resources& baseline, std::chrono::milliseconds timeout);

// Resident memory in KiB: now, and the peak since the process started or the last reset. Reset
// returns false when the kernel does not allow it.
std::size_t ResidentKiB();
std::size_t PeakResidentKiB();
bool ResetPeakResident();

}  // namespace tessaran_test
