/*
 * Checks a baud rate by exact match against a fixed table: 9600 passes, 14400 does not.
 */
#include "tessaran/transport/serial_line.h"

#include <algorithm>
#include <array>

namespace Tessaran {

bool IsSupportedBaud(unsigned baud) noexcept {
  static constexpr std::array<unsigned, 14> kRates = {
      300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  return std::find(kRates.begin(), kRates.end(), baud) != kRates.end();
}

}  // namespace Tessaran
