/*
 * Carries the controller, IDs, faults and log over to the pseudo-terminal simulator and runs it;
 * the address, port and idle timeout are not passed on.
 */
#include "simulate_pty.h"

#include <iostream>

namespace Tessaran::Cli {

Simulator::PtyOptions PtyOptions(const Simulator::Options& sim, const std::string& link) {
  Simulator::PtyOptions pty;
  pty.controller = sim.controller;
  pty.ids = sim.ids;
  pty.faults = sim.faults;
  pty.log = sim.log;
  pty.link = link;
  return pty;
}

int RunPtySimulate(const Simulator::Options& sim, const std::string& link) {
  return Simulator::RunPtyUntilSignal(PtyOptions(sim, link), std::cout, std::cerr);
}

}  // namespace Tessaran::Cli
