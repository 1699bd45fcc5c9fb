#include "simulator/stop_signals.h"

#include <pthread.h>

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
