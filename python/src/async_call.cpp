#include "async_call.h"

#include <exception>
#include <string>

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

py::object RunningLoop() {
  return py::module_::import("asyncio").attr("get_running_loop")();
}

// The Python exception that a C++ exception from a conversion stands for.
py::object ExceptionObject(const std::exception& e) {
  PyObject* type =
      dynamic_cast<const py::value_error*>(&e) != nullptr ? PyExc_ValueError : PyExc_RuntimeError;
  return py::reinterpret_borrow<py::object>(type)(e.what());
}

// Runs on the loop's thread through call_soon_threadsafe.
void Resolve(py::object future, py::object value, bool failed) {
  if (future.attr("done")().cast<bool>()) return;  // cancelled meanwhile
  future.attr(failed ? "set_exception" : "set_result")(value);
}

}  // namespace

PendingFuture::PendingFuture()
    : loop_(RunningLoop()), future_(loop_.get().attr("create_future")()) {}

void PendingFuture::Settle(const std::function<py::object()>& make) const {
  py::object value;
  bool failed = false;
  try {
    value = make();
  } catch (py::error_already_set& e) {
    value = e.value();
    failed = true;
  } catch (const std::exception& e) {
    value = ExceptionObject(e);
    failed = true;
  }
  // Kept for the life of the process: a static object would be released after the interpreter.
  static const py::handle resolve = py::cpp_function(&Resolve).release();
  try {
    loop_.get().attr("call_soon_threadsafe")(resolve, future_.get(), value, failed);
  } catch (py::error_already_set&) {
    // The loop has been closed: nobody can await the future any more.
  }
}

}  // namespace Tessaran::Python
