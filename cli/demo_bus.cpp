/*
 * Shows several controllers sharing one serial line. A simulated bus opens a pseudo-terminal, one
 * ControllerBus connects to its path, and Controllers with different IDs send through that shared
 * bus. Three of them set levels at once and read them back, then a fourth calls an ID that nobody
 * answers.
 */
#include "demo_bus.h"

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "exchange.h"
#include "run_command.h"
#include "simulator/pty_server.h"

namespace Tessaran::Cli {
namespace {

void Show(const std::string& who, const Tessaran::Outcome& out) {
  std::cout << "  " << who << ": sent " << Visible(out.frame) << "  reply " << out.reply << "  "
            << (out.accepted ? out.decision : out.error.message()) << "  (" << out.writes
            << (out.writes == 1 ? " write)" : " writes)") << '\n';
}

}  // namespace

int BusPart() {
  std::cout
      << "\n== bus: three controllers (IDs 1, 2, 5) on one serial line, a pseudo-terminal ==\n";
  Simulator::PtyOptions sim;
  sim.ids = {1, 2, 5};
  Simulator::PtyServer server(sim);
  std::cout << "simulated bus on " << server.path() << '\n';

  // These options describe the line and go to the bus; protocol and ID are set for each Controller
  // further down.
  ControllerOptions line;
  line.serial.device = server.path();
  line.replyTimeout = std::chrono::milliseconds(300);
  line.reconnect = false;
  auto bus = std::make_shared<ControllerBus>(line);
  if (const Tessaran::Outcome out = bus->Connect(); !out) {
    std::cerr << "tessaran: " << out.error.message() << '\n';
    return kNoAnswer;
  }
  std::vector<std::unique_ptr<Controller>> controllers;
  // ID 3 is missing from the simulator's list and stands last, so the loops over the first three
  // entries skip it.
  for (const int id : {1, 2, 5, 3}) {
    ControllerOptions o;
    o.protocol = ClsData::ProtcolEia485;
    o.id = id;
    controllers.push_back(std::make_unique<Controller>(o, bus));
  }
  std::cout << "all levels at once, one frame on the wire at a time:\n";
  std::vector<std::future<Tessaran::Outcome>> pending;
  for (std::size_t i = 0; i < 3; ++i) {
    // Sends levels 60, 120 and 180 without waiting in between.
    pending.push_back(controllers[i]->SetLevelAsync(1, 60 * static_cast<int>(i + 1)));
  }
  // Waiting on the futures in the order they were made prints the IDs in that order, whichever
  // reply comes first.
  for (std::size_t i = 0; i < 3; ++i) {
    Show("ID " + std::to_string(controllers[i]->options().id), pending[i].get());
  }
  std::cout << "read back:\n";
  for (std::size_t i = 0; i < 3; ++i) {
    const auto status = controllers[i]->Status(1);
    std::cout << "  ID " << controllers[i]->options().id << ": channel 1 at level "
              << (status ? std::to_string(status.value->level) : status.outcome.error.message())
              << '\n';
  }
  std::cout << "a controller ID the bus lacks (the line stays silent):\n";
  // The failure expected here is only printed and leaves the return value at kAccepted.
  Show("ID 3", controllers[3]->SetLevel(1, 50));
  return kAccepted;
}

}  // namespace Tessaran::Cli
