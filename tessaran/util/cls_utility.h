#pragma once

#include <string>

#include "tessaran/export.h"

namespace Tessaran {

/// Helpers for IPv4 addresses in text form.
class TESSARAN_API ClsUtility {
 public:
  /// Each of the first four dotted parts as a number of at least three digits
  /// ("192.168.0.2" gives "192.168.000.002"); empty when the text has no four numeric parts.
  static std::string ShapeIpAddress(const std::string& addrres);

  /// The last IPv4 address that this computer's host name resolves to, dotted; empty when it
  /// resolves to none. A failed host-name lookup throws std::system_error.
  static std::string GetIpAddress();
};

}  // namespace Tessaran
