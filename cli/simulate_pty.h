#pragma once

#include "simulator/pty_server.h"
#include "simulator/server.h"

namespace Tessaran::Cli {

// The pseudo-terminal form of the simulator's settings: the line takes the controller, the
// bus IDs, the reply delay and the log; the other faults belong to TCP connections.
Simulator::PtyOptions PtyOptions(const Simulator::Options& sim);

// Runs `tessaran simulate --pty` until SIGINT or SIGTERM; the first line printed is the device.
int RunPtySimulate(const Simulator::Options& sim);

}  // namespace Tessaran::Cli
