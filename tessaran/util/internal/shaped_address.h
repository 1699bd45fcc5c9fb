#pragma once

// The fixed-width address form of ClsUtility::ShapeIpAddress, written into a text the caller
// already has, so building a command needs no text of its own.

#include <string>
#include <string_view>

namespace Tessaran::address {

// Appends the shaped form of `dotted` to `out`; false, with `out` as it was, when `dotted`
// has no four numeric parts.
bool AppendShaped(std::string& out, std::string_view dotted);

}  // namespace Tessaran::address
