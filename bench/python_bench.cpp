// Controller.set_level called from Python code, beside a raw Python socket doing the same write
// and read, and beside the C++ blocking SetLevel it wraps; all on the benchmarks' peer in its own
// process, alternating one of each per iteration. The interpreter is embedded and imports the
// package from the build tree.

#include <pybind11/embed.h>

#include <tessaran/tessaran.h>

#include <string>

#include "support/figure.h"
#include "support/paired.h"
#include "support/peer.h"

namespace py = pybind11;

namespace tessaran_bench {
namespace {

const char* const kRaw = "python: Controller.set_level round trip beside a raw Python socket";
const char* const kCpp = "python: Controller.set_level round trip beside C++ Controller::SetLevel";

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

// The raw socket writes the frame the library writes and reads up to the reply's line end, as
// a Python programmer would without the library.
const char* const kScript = R"(
import socket
import tessaran
ctl = tessaran.Controller("127.0.0.1", port)
connected = ctl.connect().accepted
raw = socket.create_connection(("127.0.0.1", port))
raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

def once():
    return ctl.set_level(1, 100).accepted

def raw_once(frame):
    raw.sendall(frame)
    reply = b""
    while not reply.endswith(b"\r\n"):
        chunk = raw.recv(256)
        if not chunk:
            return False
        reply += chunk
    return True
)";

Interpreter& EmbeddedPython() {
  static Interpreter interpreter;
  return interpreter;
}

// The interpreter is up before the scope's dictionary is made.
struct Scene {
  Scene() : scope((EmbeddedPython(), py::dict())) {
    scope["port"] = PeerPort();
    py::exec(kScript, scope);
  }
  py::dict scope;
};

void PythonBesideRaw(benchmark::State& state) {
  Scene scene;
  if (!scene.scope["connected"].cast<bool>()) return state.SkipWithError("connect failed");
  const py::bytes frame(
      scene.scope["ctl"].attr("set_level")(1, 100).attr("frame").cast<std::string>());
  const py::object once = scene.scope["once"];
  const py::object raw = scene.scope["raw_once"];
  if (!raw(frame).cast<bool>()) return state.SkipWithError("the raw socket got no reply");
  const auto library = [&] { return once().cast<bool>(); };
  const auto plain = [&] { benchmark::DoNotOptimize(raw(frame).cast<bool>()); };
  Paired(state, "ns per round trip (median)", library, plain);
  scene.scope["ctl"].attr("disconnect")();
}

void PythonBesideCpp(benchmark::State& state) {
  Scene scene;
  py::dict& scope = scene.scope;
  Tessaran::ControllerOptions options;
  options.port = PeerPort();
  options.checksum = true;                  // the peer answers the summed frame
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
  PinClient();
  benchmark::RegisterBenchmark(kRaw, PythonBesideRaw)->UseRealTime();
  benchmark::RegisterBenchmark(kCpp, PythonBesideCpp)->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
