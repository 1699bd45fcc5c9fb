/*
 * Puts a Status into words, using gai_strerror for resolver codes and the system category for all
 * others.
 */
#include "tessaran/util/internal/status.h"

#include <system_error>

#include "tessaran/util/internal/socket_api.h"

namespace Tessaran::platform {

std::string Status::Message() const {
  if (ok()) return "ok";
  const std::string text =
      domain == Resolver ? gai_strerror(code) : std::system_category().message(code);
  return std::string(where) + ": " + text;
}

}  // namespace Tessaran::platform
