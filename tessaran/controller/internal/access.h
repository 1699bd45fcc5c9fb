#pragma once

// The library's way into the parts of ControllerEngine and ControllerBus that hosts must not
// reach: an engine's event loop, a bus's session and the IDs taken on it.

#include <memory>

#include "tessaran/controller/bus.h"
#include "tessaran/controller/engine.h"
#include "tessaran/controller/internal/engine_core.h"

namespace Tessaran::controller_internal {

class Access {
 public:
  static EngineCore& Core(const ControllerEngine& engine) noexcept { return *engine.core_; }
  static const std::shared_ptr<LinkSession>& Session(const ControllerBus& bus) noexcept {
    return bus.session_;
  }
  // Takes an ID on the bus; false when another controller has it.
  static bool Join(ControllerBus& bus, int id) { return bus.Join(id); }
  static void Leave(ControllerBus& bus, int id) { bus.Leave(id); }
};

}  // namespace Tessaran::controller_internal
