#pragma once

#include <string>

#include "simulator/pty_server.h"
#include "simulator/server.h"

namespace Tessaran::Cli {

// The pseudo-terminal form of the simulator's settings: the controller, the bus IDs, the faults
// and the log, and the stable link to the device (empty: none).
Simulator::PtyOptions PtyOptions(const Simulator::Options& sim, const std::string& link);

// Runs `tessaran simulate --pty` until SIGINT or SIGTERM; the first line printed is the device.
int RunPtySimulate(const Simulator::Options& sim, const std::string& link);

}  // namespace Tessaran::Cli
