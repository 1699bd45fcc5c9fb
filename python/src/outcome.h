#pragma once

// Outcomes of Controller calls as Python sees them: the C++ Outcome with the value a query read
// back, made into Python objects only where the GIL is held. A usage error (channel 9, a level
// out of range, a command the series lacks) becomes ValueError instead of an outcome.

#include <pybind11/pybind11.h>

#include <optional>
#include <system_error>
#include <utility>

#include <tessaran/tessaran.h>

namespace Tessaran::Python {

struct PyOutcome {
  Outcome outcome;
  pybind11::object value;  // None, or what a query read back
};

// The error as a tessaran.Error member, or None for success.
pybind11::object ErrorObject(const std::error_code& error);

// Throws ValueError (or RuntimeError for a blocking call on the engine's thread) when the
// outcome reports a usage error.
void RaiseUsageError(const Outcome& outcome);

inline PyOutcome MakeOutcome(Outcome outcome) {
  RaiseUsageError(outcome);
  return {std::move(outcome), pybind11::none()};
}

template <class T>
PyOutcome MakeOutcome(Result<T> result) {
  RaiseUsageError(result.outcome);
  pybind11::object value = pybind11::none();
  if (result.value) value = pybind11::cast(*result.value);
  return {std::move(result.outcome), std::move(value)};
}

void BindOutcome(pybind11::module_& m);

}  // namespace Tessaran::Python
