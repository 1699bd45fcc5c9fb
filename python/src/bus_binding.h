#pragma once

// tessaran.ControllerBus: one link (a serial line, or one TCP connection to a serial gateway)
// shared by the EIA-485 controllers made with Controller(bus=..., eia485_id=...). The bus's
// timing is that of every command on it.

#include <pybind11/pybind11.h>

#include <chrono>
#include <memory>
#include <string>

#include <tessaran/tessaran.h>

namespace Tessaran::Python {

// The timing keywords of a Controller or a bus (connect_timeout, reply_timeout,
// writes_per_command, reconnect, reconnect_delay_min, reconnect_delay_max, keepalive,
// keepalive_idle, keepalive_interval, keepalive_probes, observer), in seconds where they are
// times, and the options they make.
struct Timing {
  ControllerOptions options;
};

// Throws TypeError for an unknown keyword or a value of the wrong type, ValueError for one out of
// range.
Timing ReadTiming(const pybind11::kwargs& keywords);

// A time in seconds, as the timing keywords take it (an int or a float above 0, at most a day).
std::chrono::milliseconds Duration(const pybind11::handle& seconds, const std::string& what);

// The C++ bus, dropped without the GIL like a controller: its last owner closes the line and
// waits for the engine.
class PyBus {
 public:
  explicit PyBus(ControllerOptions link);
  ~PyBus();
  PyBus(const PyBus&) = delete;
  PyBus& operator=(const PyBus&) = delete;

  const std::shared_ptr<ControllerBus>& get() const { return bus_; }

 private:
  std::shared_ptr<ControllerBus> bus_;
  unsigned generation_;
};

}  // namespace Tessaran::Python
