#pragma once

// Several simulated controllers on one EIA-485 bus, as a server sees them: each frame reaches
// every controller, the one whose ID it carries answers, and a frame for an ID that no
// controller has goes unanswered, as on a real bus.
//
// A frame that every controller refuses before its ID is read (garbled, a bad checksum) and a
// frame that carries no ID (the network commands) would draw one answer from each controller;
// on a wire those answers collide, so the controller with the lowest ID answers alone.
//
// Not thread-safe: the servers call it under their own lock.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/controller.h"

namespace Tessaran::Simulator {

class Bus {
 public:
  // No IDs: one controller, exactly as configured. Otherwise one controller per ID, each with
  // EIA-485 on. Throws std::invalid_argument for a bad configuration, an ID outside 0 to 99, a
  // repeated ID, or a PFBR bus of more than one controller (PFBR frames carry no real ID).
  Bus(const ControllerConfig& config, std::vector<int> ids);

  // The configuration of the controller with the lowest ID.
  const ControllerConfig& config() const { return controllers_.front().config(); }
  // Gives every controller the new configuration; each keeps its ID (and its state).
  void Configure(const ControllerConfig& config);
  // The state of the controller with the lowest ID, or of the one with `id`; throws
  // std::out_of_range for an ID the bus lacks.
  const ControllerState& state() const { return controllers_.front().state(); }
  const ControllerState& state(int id) const;
  const std::vector<int>& ids() const { return ids_; }

  std::string Handle(std::string_view command);
  std::string HandleOverlong();

 private:
  ControllerConfig ForId(ControllerConfig config, int id) const;

  std::vector<int> ids_;  // ascending; empty for a lone controller
  std::vector<Controller> controllers_;
};

// "1,2,5" as a list of IDs; nothing when the text is no such list.
std::optional<std::vector<int>> ParseIds(std::string_view text);

}  // namespace Tessaran::Simulator
