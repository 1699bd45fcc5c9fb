/*
 * Lets a blocking call on Python's main thread notice signals while it waits.
 */
#include "call.h"

#include <pythread.h>

namespace py = pybind11;

namespace Tessaran::Python {

bool OnMainThread() {
  static const auto main =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  return PyThread_get_thread_ident() == main;
}

// Both arguments are captured by reference and must outlive the returned function.
std::function<bool()> SignalCheck(std::atomic<bool>& withdrawn, bool& raised) {
  return [&withdrawn, &raised] {
    // The waiting call has released the GIL, and PyErr_CheckSignals needs it.
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    withdrawn.store(true, std::memory_order_release);
    raised = true;
    return true;
  };
}

}  // namespace Tessaran::Python
