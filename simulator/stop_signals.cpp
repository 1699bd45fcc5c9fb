/*
 * Blocks SIGINT and SIGTERM in the constructing thread, takes them synchronously with sigwait or
 * sigtimedwait, and puts the earlier mask back on destruction. Threads started in between inherit
 * the block.
 */
#include "simulator/stop_signals.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>

namespace Tessaran::Simulator {

StopSignals::StopSignals() {
  sigemptyset(&stop_);
  sigaddset(&stop_, SIGINT);
  sigaddset(&stop_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_, &previous_);
}

StopSignals::~StopSignals() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::Wait() const {
  int signal = 0;
  sigwait(&stop_, &signal);
}

}  // namespace Tessaran::Simulator

namespace Tessaran::Simulator {

bool StopSignals::WaitFor(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // An interrupted wait comes round again with just the time left, and the clamp keeps it from
    // going negative; 1500 ms splits into 1 s and 500000000 ns.
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
    if (sigtimedwait(&stop_, nullptr, &wait) >= 0) return true;
    if (errno != EINTR) return false;  // EAGAIN: the time is up
  }
}

}  // namespace Tessaran::Simulator
