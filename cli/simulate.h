#pragma once

#include "options.h"
#include "simulator/server.h"

namespace Tessaran::Cli {

// The simulator's settings from the command line's options.
Simulator::Options SimulatorOptions(const Options& options);

// Runs a simulator until SIGINT or SIGTERM.
int RunSimulate(const Invocation& inv);

}  // namespace Tessaran::Cli
