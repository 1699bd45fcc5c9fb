#pragma once

// The module's engine, made again in a child after os.fork(): the parent's engine and
// completion threads do not exist there, so a Controller of the parent cannot run in the child
// (its calls raise RuntimeError) and is left alone when dropped, while a new one runs on the
// child's own engine. The hooks are registered with os.register_at_fork.

#include <pybind11/pybind11.h>

#include <memory>

#include <tessaran/tessaran.h>

namespace Tessaran::Python {

// The engine of this process, started on first use.
std::shared_ptr<ControllerEngine> Engine();

// Counts the forks this process descends from; an object keeps the one it was made in.
unsigned Generation();

// Whether an object made in `generation` belongs to this process; false in a forked child.
inline bool SameProcess(unsigned generation) {
  return generation == Generation();
}

// RuntimeError for an object of the parent used in a forked child.
void CheckSameProcess(unsigned generation, const char* what);

}  // namespace Tessaran::Python
