// The extension module behind `import tessaran`.

#include <pybind11/pybind11.h>

#include <system_error>

#include "bindings.h"
#include "completions.h"
#include "docs.h"

PYBIND11_MODULE(_core, m) {
  m.doc() = "Tessaran: drive LED lighting power-supply controllers over TCP or serial lines";
  m.attr("__version__") = TESSARAN_VERSION;
  // A socket that cannot be set up is the operating system's refusal, as in Python's own APIs.
  pybind11::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const std::system_error& e) {
      PyErr_SetObject(PyExc_OSError, pybind11::make_tuple(e.code().value(), e.what()).ptr());
    }
  });
  Tessaran::Python::BindFork(m);
  Tessaran::Python::BindProtocol(m);
  Tessaran::Python::BindSimulator(m);
  Tessaran::Python::BindOutcome(m);
  Tessaran::Python::BindObserver(m);
  Tessaran::Python::BindBus(m);
  Tessaran::Python::BindController(m);
  Tessaran::Python::BindStation(m);
  // Last: the docstrings of everything bound above.
  Tessaran::Python::ApplyDocs(m);
  // The completion thread must end while the interpreter can still hand it the GIL.
  pybind11::module_::import("atexit").attr("register")(
      pybind11::cpp_function([] { Tessaran::Python::Completions::Instance().Shutdown(); }));
}
