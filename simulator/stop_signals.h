#pragma once

// SIGINT and SIGTERM held back on the calling thread for as long as this lives, so that a
// server runs until one arrives and then stops in order instead of dying with it. On Windows
// the console's Ctrl+C, Ctrl+Break and close events stand for them.

#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>

namespace Tessaran::Simulator {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Returns once SIGINT or SIGTERM has come to this thread.
  void Wait() const;
  // Returns true once SIGINT or SIGTERM has come, false when `timeout` passed without one.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
#ifndef _WIN32
  sigset_t stop_{};
  sigset_t previous_{};
#endif
};

}  // namespace Tessaran::Simulator
