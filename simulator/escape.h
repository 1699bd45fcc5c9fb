#pragma once

// Bytes of a line made readable for a log: CR, LF and the backslash as \r, \n and \\, other
// unprintable bytes as \xHH.

#include <string>
#include <string_view>

namespace Tessaran::Simulator {

std::string Escape(std::string_view bytes);

}  // namespace Tessaran::Simulator
