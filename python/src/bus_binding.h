#pragma once

// tessaran.ControllerBus: one link (a serial line, or one TCP connection to a serial gateway)
// shared by the EIA-485 controllers made with Controller(bus=..., eia485_id=...). The bus's
// timing is that of every command on it.

#include <pybind11/pybind11.h>

#include <memory>

#include <tessaran/tessaran.h>

namespace Tessaran::Python {

// The timing keywords of a Controller or a bus, checked when read.
struct Timing {
  double connectTimeout;
  double replyTimeout;
  int writesPerCommand;
  bool reconnect;
  pybind11::object observer;

  ControllerOptions Options() const;  // throws ValueError or TypeError
};

// The C++ bus, dropped without the GIL like a controller: its last owner closes the line and
// waits for the engine.
class PyBus {
 public:
  explicit PyBus(ControllerOptions link) : bus_(std::make_shared<ControllerBus>(std::move(link))) {}
  ~PyBus();
  PyBus(const PyBus&) = delete;
  PyBus& operator=(const PyBus&) = delete;

  const std::shared_ptr<ControllerBus>& get() const { return bus_; }

 private:
  std::shared_ptr<ControllerBus> bus_;
};

}  // namespace Tessaran::Python
