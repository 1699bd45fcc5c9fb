/*
 * Reads the system's host name into a fixed buffer and returns it as a string.
 */
#include "tessaran/util/internal/host_name.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <system_error>

namespace Tessaran::platform {

std::string HostName() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  // The last byte is withheld from the call and stays zero, so the name is always terminated.
  if (gethostname(name.data(), name.size() - 1) != 0) {
    throw std::system_error(errno, std::system_category(), "gethostname");
  }
  return name.data();
}

}  // namespace Tessaran::platform
