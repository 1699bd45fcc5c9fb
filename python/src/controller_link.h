#pragma once

// Where a Controller or a ControllerBus is, read from Python's arguments: an address text
// (tcp://HOST:PORT, serial:DEVICE?baud=...#ID; address.h), a host and port, or a serial device
// with its keyword options. Every way goes through ParseAddress, so a malformed one raises
// ValueError with the library's own words for the part it could not read.

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include <tessaran/tessaran.h>

namespace Tessaran::Python {

// As the keywords came: None where not given.
struct LinkPlace {
  pybind11::object host;     // a host, or an address text ("tcp://", "serial:")
  pybind11::object port;     // with a host only
  pybind11::object address;  // an address text
  pybind11::object device;   // a serial device, with the options below
  pybind11::object baud, dataBits, parity, stopBits, flow, rs485;
};

// Whether any argument at all is about the link.
bool Given(const LinkPlace& place);

// The parsed address of `place`; throws ValueError for a malformed or contradictory one.
Address ReadPlace(const LinkPlace& place);

// The address that `options` point at, with the EIA-485 ID when they use that form.
Address AddressOf(const ControllerOptions& options);

}  // namespace Tessaran::Python
