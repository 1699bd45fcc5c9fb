/*
 * Turns the link arguments of a Python call into one Address. ReadPlace settles whether a host, an
 * address text or a device was meant and refuses mixtures, then the choice is written as address
 * text and goes through Parse, so one grammar judges all three forms. HostText and SerialText
 * write that text, after refusing characters that would change how it is split. AddressOf starts
 * from finished options instead and fills an Address without any text.
 */
#include "controller_link.h"

#include <array>
#include <string_view>
#include <utility>

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

// Positional texts that are addresses rather than host names ("::1" is a host).
bool LooksLikeAddress(const std::string& text) {
  // A bare ':' cannot be the test, because an IPv6 host holds colons too; "serial:" is matched by
  // its prefix, as it has no "//".
  return text.find("://") != std::string::npos || text.starts_with("serial:");
}

std::string Text(const py::object& value, const char* what) {
  if (!py::isinstance<py::str>(value)) throw py::type_error(std::string(what) + " must be a str");
  return value.cast<std::string>();
}

// A keyword as the address query writes it, so that ParseAddress judges it.
std::string QueryValue(const py::object& value, const char* what) {
  // Must come before the int test: Python's bool is a subclass of int, so True would otherwise be
  // written as "1" instead of "on".
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "on" : "off";
  if (py::isinstance<py::int_>(value)) return std::to_string(value.cast<long long>());
  return Text(value, what);
}

Address Parse(const std::string& text) {
  AddressParse parsed = ParseAddress(text);
  if (!parsed) throw py::value_error("address '" + text + "': " + parsed.problem);
  return std::move(*parsed.address);
}

// device= and its options, as the serial address they stand for.
std::string SerialText(const LinkPlace& p) {
  const std::string device = Text(p.device, "device");
  // Inside the address text these characters start the options, join them or start the ID, so a
  // device name holding one would be cut short there.
  if (device.find_first_of("?#&") != std::string::npos) {
    throw py::value_error("device '" + device + "' must not hold '?', '&' or '#'");
  }
  const std::array<std::pair<const char*, const py::object*>, 6> options = {{
      {"baud", &p.baud},
      {"data", &p.dataBits},
      {"parity", &p.parity},
      {"stop", &p.stopBits},
      {"flow", &p.flow},
      {"rs485", &p.rs485},
  }};
  std::string text = "serial:" + device;
  // The first option given opens the query and later ones are joined to it: device "COM3" with
  // baud=9600 and rs485=True gives "serial:COM3?baud=9600&rs485=on".
  char separator = '?';
  for (const auto& [key, value] : options) {
    if (value->is_none()) continue;
    text.append(1, separator).append(key).append("=").append(QueryValue(*value, key));
    separator = '&';
  }
  return text;
}

bool AnySerialOption(const LinkPlace& p) {
  for (const py::object* o : {&p.baud, &p.dataBits, &p.parity, &p.stopBits, &p.flow, &p.rs485}) {
    if (!o->is_none()) return true;
  }
  return false;
}

std::string HostText(const LinkPlace& p) {
  const std::string host = Text(p.host, "host");
  if (host.empty()) throw py::value_error("host must not be empty");
  if (host.find_first_of("[]") != std::string::npos) {
    throw py::value_error("host '" + host + "' is written without brackets");
  }
  const bool v6 = host.find(':') != std::string::npos;
  if (!p.port.is_none() &&
      (!py::isinstance<py::int_>(p.port) || py::isinstance<py::bool_>(p.port))) {
    throw py::type_error("port must be an int");
  }
  const long port = p.port.is_none() ? 40001 : p.port.cast<long>();
  if (port < 1 || port > 65535) throw py::value_error("port must be from 1 to 65535");
  return "tcp://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

// True also for sets that ReadPlace refuses, such as a port alone.
bool Given(const LinkPlace& p) {
  return !p.host.is_none() || !p.port.is_none() || !p.address.is_none() || !p.device.is_none() ||
         AnySerialOption(p);
}

Address ReadPlace(const LinkPlace& p) {
  // A positional address text counts as address=.
  const bool hostIsAddress = !p.host.is_none() && LooksLikeAddress(Text(p.host, "host"));
  const py::object address = hostIsAddress ? p.host : p.address;
  const bool host = !p.host.is_none() && !hostIsAddress;
  if (hostIsAddress && !p.address.is_none()) throw py::value_error("give one address, not two");
  // The three tests add up as 0 or 1, so a host together with a device makes 2 and is refused.
  // Past this point at most one of them is set.
  if (host + !address.is_none() + !p.device.is_none() > 1) {
    throw py::value_error("give one of host, address or device");
  }
  if (!p.port.is_none() && !host) {
    throw py::value_error("port goes with a host; an address carries its own");
  }
  if (!p.device.is_none()) return Parse(SerialText(p));
  // Options that belong to a device have already returned above; the ones seen here have no device
  // to go with.
  if (AnySerialOption(p)) {
    throw py::value_error("serial options go with device=, or in the address's query");
  }
  if (!address.is_none()) return Parse(Text(address, "address"));
  if (!host) throw py::value_error("give host, address or device");
  return Parse(HostText(p));
}

Address AddressOf(const ControllerOptions& o) {
  Address a;
  // An empty device name is what marks the options as TCP; host and port are then the only place
  // given.
  if (o.serial.device.empty()) {
    a.host = o.host;
    a.port = o.port;
  } else {
    a.kind = Address::Kind::Serial;
    a.serial = o.serial;
  }
  if (o.protocol == ClsData::ProtcolEia485) a.id = o.id;
  return a;
}

}  // namespace Tessaran::Python
