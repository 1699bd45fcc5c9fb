/*
 * Returns this machine's name from Winsock, or throws std::system_error with Winsock's code.
 */
#include "tessaran/util/internal/host_name.h"

#include <array>
#include <system_error>

#include "tessaran/util/internal/socket_api.h"

namespace Tessaran::platform {

std::string HostName() {
  // 256 bytes hold any name gethostname returns.
  std::array<char, 256> name{};
  // The zero-filled last byte is withheld, so the text stays terminated.
  if (gethostname(name.data(), static_cast<int>(name.size()) - 1) != 0) {
    throw std::system_error(WSAGetLastError(), std::system_category(), "gethostname");
  }
  return name.data();
}

}  // namespace Tessaran::platform
