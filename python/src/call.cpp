#include "call.h"

#include <pythread.h>

namespace py = pybind11;

namespace Tessaran::Python {

bool OnMainThread() {
  static const auto main =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  return PyThread_get_thread_ident() == main;
}

bool SignalRaised() {
  return PyErr_CheckSignals() != 0;
}

}  // namespace Tessaran::Python
