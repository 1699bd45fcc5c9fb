#include <pthread.h>
#include <signal.h>

#include <exception>
#include <ostream>
#include <string>

#include "simulator/server.h"

namespace Tessaran::Simulator {

int RunUntilSignal(Options options, std::ostream& out, std::ostream& err) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  int status = 0;
  try {
    const std::string described = Describe(options.controller);
    const std::string faults = DescribeFaults(options.faults);
    Server server(std::move(options));
    out << "simulator (" << described << ") listening on " << server.endpoint()
        << (faults.empty() ? "" : "; faults: " + faults) << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    const Counters counters = server.counters();
    out << "stopped: " << counters.commandsReceived << " commands, " << counters.repliesSent
        << " replies, " << counters.connectionsAccepted << " connections" << std::endl;
  } catch (const std::exception& e) {
    err << "cannot start the simulator: " << e.what() << std::endl;
    status = 2;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

}  // namespace Tessaran::Simulator
