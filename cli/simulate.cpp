/*
 * Maps the command line's options to the simulator's settings and runs it until a signal, on a
 * network port or, with --pty, on a pseudo-terminal. The log function is set before that choice,
 * so both forms get it.
 */
#include "simulate.h"

#include <iostream>

#include "simulate_pty.h"

namespace Tessaran::Cli {

Simulator::Options SimulatorOptions(const Options& options) {
  Simulator::Options sim;
  sim.address = options.host;
  // The casts check nothing, so values must be in range on arrival: 70000 would become port 4464.
  sim.port = static_cast<uint16_t>(options.port);
  sim.controller.series = static_cast<ClsData::PowerType>(options.series);
  sim.controller.eia485 = options.eia485;
  sim.controller.id = options.id;
  sim.controller.replyChecksum = options.checksum;
  sim.controller.unit = static_cast<ClsData::UnitChoice>(options.unit);
  sim.ids.assign(options.ids.begin(), options.ids.end());
  sim.faults.replyDelay = std::chrono::milliseconds(options.delayMs);
  sim.faults.dropEvery = static_cast<unsigned>(options.dropEvery);
  sim.faults.splitPieces = static_cast<unsigned>(options.splitPieces);
  sim.faults.splitPause = std::chrono::milliseconds(options.splitPauseMs);
  sim.faults.closeAfter = static_cast<unsigned>(options.closeAfter);
  // Any other text leaves the simulator's default in place.
  if (options.garbage == "before") sim.faults.garbage = Simulator::Garbage::Before;
  if (options.garbage == "instead") sim.faults.garbage = Simulator::Garbage::Instead;
  sim.idleTimeout = std::chrono::seconds(options.idleTimeoutS);
  return sim;
}

int RunSimulate(const Invocation& inv) {
  if (!inv.args.empty()) throw UsageError("simulate takes no arguments");
  CheckPort(inv, true);
  Simulator::Options sim = SimulatorOptions(inv.options);
  if (!inv.options.quiet) {
    // endl flushes line by line, so a program reading through a pipe sees a line as soon as it is
    // logged. With quiet, the log function stays empty.
    sim.log = [](std::string_view line) { std::cout << line << std::endl; };
  }
  if (inv.options.pty) return RunPtySimulate(sim, inv.options.link);
  return Simulator::RunUntilSignal(std::move(sim), std::cout, std::cerr);
}

}  // namespace Tessaran::Cli
