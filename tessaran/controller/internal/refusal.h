#pragma once

// A call refused before anything is sent: the code, and which value is wrong and why in words
// (Outcome::problem).

#include <string>
#include <system_error>

namespace Tessaran::controller_internal {

struct Refusal {
  std::error_code error;
  std::string problem;

  explicit operator bool() const noexcept { return static_cast<bool>(error); }
};

}  // namespace Tessaran::controller_internal
