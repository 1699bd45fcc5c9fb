#pragma once

// A Python callable as a Controller's observer. Events arrive on the engine's thread; each is
// copied and queued for the completion thread, which calls the callable with an Event, in the
// order the events came. An exception from the callable is reported as unraisable.

#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <optional>

#include <tessaran/tessaran.h>

namespace Tessaran::Python {

// A callable with a `levels` attribute ({EventKind value: logging level}) logs: it gets only the
// events that the `tessaran` logger takes, as of the last RefreshLogThreshold().
std::shared_ptr<ControllerObserver> MakeObserver(const pybind11::object& callable);

// Reads the `tessaran` logger's level again; called with the GIL at every Controller call.
void RefreshLogThreshold();

void BindObserver(pybind11::module_& m);

}  // namespace Tessaran::Python
