#include "tessaran/controller/internal/link.h"

#include <array>

namespace Tessaran::controller_internal {

// Every wire drains the same way, through its own ReadSome.
std::string Link::Drain(std::error_code& error) {
  std::string drained;
  std::array<char, 512> chunk{};
  for (;;) {
    const std::size_t n = ReadSome(chunk, error);
    if (n == 0 || error) return drained;
    drained.append(chunk.data(), n);
  }
}

}  // namespace Tessaran::controller_internal
