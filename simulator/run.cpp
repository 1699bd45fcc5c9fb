/*
 * Runs a simulator, over TCP or on a pseudo-terminal, from start to stop signal: describe the
 * options, start the server, print where it can be reached, wait, stop and print totals. The
 * result is 0 after a normal stop and 2 when an exception ended the run.
 */
#include <exception>
#include <ostream>
#include <string>

#include "simulator/pty_server.h"
#include "simulator/server.h"
#include "simulator/stop_signals.h"

namespace Tessaran::Simulator {

int RunUntilSignal(Options options, std::ostream& out, std::ostream& err) {
  // Set up before the server exists and, by the order of destruction, still in place when it goes.
  const StopSignals stopSignals;
  int status = 0;
  try {
    // Both descriptions are made before the options are moved into the server.
    const std::string described = Describe(options.controller);
    const std::string faults = DescribeFaults(options.faults);
    Server server(std::move(options));
    out << "simulator (" << described << ") listening on " << server.endpoint()
        << (faults.empty() ? "" : "; faults: " + faults) << std::endl;
    stopSignals.Wait();
    server.Stop();
    // Read after Stop has joined the thread, so the totals are final.
    const Counters counters = server.counters();
    out << "stopped: " << counters.commandsReceived << " commands, " << counters.repliesSent
        << " replies, " << counters.connectionsAccepted << " connections" << std::endl;
  } catch (const std::exception& e) {
    err << "cannot start the simulator: " << e.what() << std::endl;
    status = 2;
  }
  return status;
}

int RunPtyUntilSignal(const PtyOptions& options, std::ostream& out, std::ostream& err) {
  const StopSignals stopSignals;
  int status = 0;
  try {
    const std::string described = Describe(options.controller);
    const std::string faults = DescribeFaults(options.faults, true);
    const std::string link = options.link;
    PtyServer server(options);
    // std::endl flushes, so a script reading through a pipe gets the path at once.
    out << server.path() << std::endl;
    out << "simulator (" << described << ") on " << server.path()
        << (link.empty() ? "" : " (link " + link + ")")
        << (faults.empty() ? "" : "; faults: " + faults) << std::endl;
    stopSignals.Wait();
    server.Stop();
    const PtyCounters counters = server.counters();
    out << "stopped: " << counters.commandsReceived << " commands, " << counters.repliesSent
        << " replies" << std::endl;
  } catch (const std::exception& e) {
    err << "cannot start the simulator: " << e.what() << std::endl;
    status = 2;
  }
  return status;
}

}  // namespace Tessaran::Simulator
