#pragma once

// This machine's name, as the resolver knows it.

#include <string>

namespace Tessaran::platform {

// Throws std::system_error when the system cannot tell it.
std::string HostName();

}  // namespace Tessaran::platform
