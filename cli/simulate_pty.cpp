#include "simulate_pty.h"

#include <iostream>

namespace Tessaran::Cli {

Simulator::PtyOptions PtyOptions(const Simulator::Options& sim) {
  Simulator::PtyOptions pty;
  pty.controller = sim.controller;
  pty.ids = sim.ids;
  pty.replyDelay = sim.faults.replyDelay;
  pty.log = sim.log;
  return pty;
}

int RunPtySimulate(const Simulator::Options& sim) {
  return Simulator::RunPtyUntilSignal(PtyOptions(sim), std::cout, std::cerr);
}

}  // namespace Tessaran::Cli
