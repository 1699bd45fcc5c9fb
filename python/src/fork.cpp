#include "fork.h"

#include <mutex>
#include <string>

#include "bindings.h"
#include "completions.h"

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

// Only touched with the GIL held: module calls and the at-fork hooks.
struct EngineSlot {
  std::shared_ptr<ControllerEngine> engine;
  unsigned generation = 0;
};

EngineSlot& Slot() {
  static EngineSlot slot;
  return slot;
}

void AfterForkInChild() {
  EngineSlot& slot = Slot();
  // The parent's engine cannot be ended here (its threads are gone): it is kept, never run.
  if (slot.engine) {
    static_cast<void>(
        std::make_unique<std::shared_ptr<ControllerEngine>>(std::move(slot.engine)).release());
  }
  ++slot.generation;
  Completions::Instance().AfterForkInChild();
}

}  // namespace

std::shared_ptr<ControllerEngine> Engine() {
  EngineSlot& slot = Slot();
  if (!slot.engine) slot.engine = std::make_shared<ControllerEngine>();
  return slot.engine;
}

unsigned Generation() {
  return Slot().generation;
}

void CheckSameProcess(unsigned generation, const char* what) {
  if (SameProcess(generation)) return;
  throw std::runtime_error(std::string("this ") + what +
                           " was made before os.fork(): make a new one in the child process");
}

void BindFork(py::module_& /*m*/) {
  py::module_::import("os").attr("register_at_fork")(
      py::arg("before") = py::cpp_function([] { Completions::Instance().BeforeFork(); }),
      py::arg("after_in_parent") = py::cpp_function([] { Completions::Instance().AfterFork(); }),
      py::arg("after_in_child") = py::cpp_function(&AfterForkInChild));
}

}  // namespace Tessaran::Python
