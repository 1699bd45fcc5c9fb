// Controller.set_level called from Python code, beside the C++ blocking SetLevel it wraps, on
// the same simulator and the same engine, alternating one of each per iteration. The
// interpreter is embedded and imports the package from the build tree.

#include <pybind11/embed.h>

#include <tessaran/tessaran.h>

#include <string>

#include "support/figure.h"
#include "support/paired.h"

namespace py = pybind11;

namespace tessaran_bench {
namespace {

const char* const kRow = "python: Controller.set_level round trip beside C++ Controller::SetLevel";

Tessaran::Simulator::Server& Simulator() {
  static Tessaran::Simulator::Server server(SimulatorOptions());
  return server;
}

// One interpreter for the binary, for the interpreter the module was built for: left to
// itself, an embedded interpreter takes its library paths from the first python3 on PATH.
class Interpreter {
 public:
  Interpreter() {
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    PyConfig_SetBytesString(&config, &config.program_name, TESSARAN_PYTHON_EXECUTABLE);
    Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    py::module_::import("sys").attr("path").attr("insert")(0, TESSARAN_PYTHON_PATH);
  }
  ~Interpreter() { Py_FinalizeEx(); }
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;
};

const char* const kScript = R"(
import tessaran
ctl = tessaran.Controller("127.0.0.1", port)
connected = ctl.connect().accepted

def once():
    return ctl.set_level(1, 100).accepted
)";

void PythonSetLevel(benchmark::State& state) {
  static Interpreter interpreter;
  py::dict scope;
  scope["port"] = Simulator().port();
  py::exec(kScript, scope);
  Tessaran::ControllerOptions options;
  options.port = Simulator().port();
  Tessaran::Controller reference(options);  // on the shared engine, as the Python one is
  if (!scope["connected"].cast<bool>() || !reference.Connect()) {
    return state.SkipWithError("connect failed");
  }
  const std::string frame = reference.SetLevel(1, 100).frame;
  if (scope["ctl"].attr("set_level")(1, 100).attr("frame").cast<std::string>() != frame) {
    return state.SkipWithError("Python and C++ wrote different frames");
  }
  const py::object once = scope["once"];
  const auto library = [&] { return once().cast<bool>(); };
  const auto plain = [&] { benchmark::DoNotOptimize(reference.SetLevel(1, 100).accepted); };
  Paired(state, "ns per round trip (median)", library, plain);
  scope["ctl"].attr("disconnect")();
}

[[maybe_unused]] const bool kRegistered = [] {
  benchmark::RegisterBenchmark(kRow, PythonSetLevel)->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
