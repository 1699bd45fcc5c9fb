#pragma once

// A Python callable as a Controller's observer. Events arrive on the engine's thread; each is
// copied and queued for the completion thread, which calls the callable with an Event, in the
// order the events came. An exception from the callable is reported as unraisable.

#include <pybind11/pybind11.h>

#include <memory>

#include <tessaran/tessaran.h>

namespace Tessaran::Python {

std::shared_ptr<ControllerObserver> MakeObserver(const pybind11::object& callable);

void BindObserver(pybind11::module_& m);

}  // namespace Tessaran::Python
