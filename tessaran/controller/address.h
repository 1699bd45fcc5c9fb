#pragma once

/// @fn AddressParse Tessaran::ParseAddress(std::string_view text)
/// Reads an address: one text for how to reach a controller.
///
/// One text stands for every way to reach a controller, as instrument-control libraries have
/// resource strings:
///
/// @code
/// tcp://192.168.0.2:40001          a controller on TCP
/// tcp://[::1]:4001#5               the controller with EIA-485 ID 5 behind a serial gateway
/// serial:/dev/ttyUSB0              a serial line, 9600 baud, 8N1, no flow control
/// serial:/dev/ttyUSB0?baud=19200&parity=even&data=7&stop=2&flow=hardware&rs485=on#12
/// @endcode
///
/// The serial options are baud, data (5 to 8), parity (none, odd, even), stop (1, 2), flow
/// (none, hardware, software) and rs485 (on, off), each at most once; "#ID" (0 to 99) makes the
/// controller an EIA-485 one with that ID. ParseAddress never throws: a malformed text gives a
/// problem that names the part it could not read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessaran/export.h"
#include "tessaran/transport/serial_line.h"

namespace Tessaran {

struct ControllerOptions;

/// Where a controller is, as ParseAddress() reads it.
struct Address {
  /// The kind of link.
  enum class Kind {
    Tcp,    ///< a TCP connection ("tcp://")
    Serial  ///< a serial line ("serial:")
  };
  Kind kind = Kind::Tcp;     ///< which link
  std::string host;          ///< Tcp: as written, without the brackets of an IPv6 address
  uint16_t port = 0;         ///< Tcp: the port
  SerialLineOptions serial;  ///< Serial
  std::optional<int> id;     ///< "#ID"
};

/// What ParseAddress() read: an address, or the problem with the text.
struct AddressParse {
  std::optional<Address> address;  ///< the address, when the text was one
  std::string problem;  ///< when `address` is empty, e.g. "port '70000' must be from 1 to 65535"

  /// Whether the text was an address.
  explicit operator bool() const noexcept { return address.has_value(); }
};

TESSARAN_API AddressParse ParseAddress(std::string_view text);

/// The address in its canonical text (defaults left out), so a log shows what ParseAddress read.
TESSARAN_API std::string ToString(const Address& address);

/// Points `options` at the address: host and port, or the serial line (the other cleared); with
/// an ID the EIA-485 form and that ID, without one the protocol is left as it is.
TESSARAN_API void ApplyAddress(const Address& address, ControllerOptions& options);

}  // namespace Tessaran
