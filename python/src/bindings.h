#pragma once

// The parts of the extension module `tessaran._core`, one per file; module.cpp calls them in
// this order, so later parts may use the Python types of earlier ones.

#include <pybind11/pybind11.h>

namespace Tessaran::Python {

void BindFork(pybind11::module_& m);
void BindProtocol(pybind11::module_& m);
void BindSimulator(pybind11::module_& m);
void BindOutcome(pybind11::module_& m);
void BindObserver(pybind11::module_& m);
void BindBus(pybind11::module_& m);
void BindController(pybind11::module_& m);
void BindStation(pybind11::module_& m);

}  // namespace Tessaran::Python
