/*
 * Turns an address text into an Address and back, and copies an Address into controller options.
 * ParseAddress calls Parse, which cuts off the "#ID", picks Tcp or Serial by the prefix and lets
 * that function fill the Address; a serial query goes on through SerialOptions to SerialOption. A
 * helper that cannot read its part throws a Problem, which ParseAddress turns into the returned
 * text. ToString leaves out serial settings equal to the defaults, and parsing starts from those
 * same defaults, so the shorter text still reads back alike.
 */
#include "tessaran/controller/address.h"

#include "tessaran/controller/controller.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace Tessaran {
namespace {

constexpr std::string_view kTcp = "tcp://";
constexpr std::string_view kSerial = "serial:";

// Each step reports its problem here; the first one ends the parse.
struct Problem {
  std::string text;
};

// Signs and leading spaces, which std::stol would accept, fail here, and so does an empty part, on
// which it would throw. Nine digits give at most 999999999, which fits even a 32-bit long, so the
// conversion in Number cannot overflow.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 9 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// Both bounds are inclusive, and callers rely on them when they cast the result to a narrower
// type. For "#100" the digits pass, then 100 > 99 gives "ID '100' must be from 0 to 99".
long Number(std::string_view part, std::string_view what, long lo, long hi) {
  if (!AllDigits(part)) throw Problem{std::string(what) + " " + Quoted(part) + " is not a number"};
  const long value = std::stol(std::string(part));
  if (value < lo || value > hi) {
    throw Problem{std::string(what) + " " + Quoted(part) + " must be from " + std::to_string(lo) +
                  " to " + std::to_string(hi)};
  }
  return value;
}

// One word out of a small table, such as parity=even.
template <class T, std::size_t N>
T Word(std::string_view key, std::string_view value,
       const std::array<std::pair<std::string_view, T>, N>& words) {
  // The match is exact, letter case included: "even" is found, "Even" is refused.
  for (const auto& [word, meaning] : words) {
    if (word == value) return meaning;
  }
  // The message lists the table's own words, so a new entry appears in it without further change.
  std::string known;
  for (const auto& entry : words) known += (known.empty() ? "" : ", ") + std::string(entry.first);
  throw Problem{std::string(key) + " " + Quoted(value) + " must be one of " + known};
}

// ToString indexes this table and kFlows by the enumerator's value, so their entries must stand in
// the order of the enumerators.
constexpr std::array<std::pair<std::string_view, Parity>, 3> kParities = {
    {{"none", Parity::None}, {"odd", Parity::Odd}, {"even", Parity::Even}}};
constexpr std::array<std::pair<std::string_view, FlowControl>, 3> kFlows = {
    {{"none", FlowControl::None},
     {"hardware", FlowControl::Hardware},
     {"software", FlowControl::Software}}};
constexpr std::array<std::pair<std::string_view, bool>, 2> kSwitch = {
    {{"on", true}, {"off", false}}};
// A key's position here is also its slot in the seen array of SerialOptions. A new key needs a
// branch in SerialOption too, or it would land in the final rs485 branch.
constexpr std::array<std::string_view, 6> kKeys = {"baud", "data", "parity",
                                                   "stop", "flow", "rs485"};

// Expects a key already checked against kKeys, which is why the last branch takes rs485 without a
// test.
void SerialOption(std::string_view key, std::string_view value, SerialLineOptions& line) {
  if (key == "baud") {
    line.baud = static_cast<unsigned>(Number(value, "baud", 1, 4000000));
    if (!IsSupportedBaud(line.baud)) {
      throw Problem{"baud " + Quoted(value) + " is no standard rate"};
    }
  } else if (key == "data") {
    line.dataBits = static_cast<int>(Number(value, "data", 5, 8));
  } else if (key == "parity") {
    line.parity = Word(key, value, kParities);
  } else if (key == "stop") {
    line.stopBits = static_cast<int>(Number(value, "stop", 1, 2));
  } else if (key == "flow") {
    line.flow = Word(key, value, kFlows);
  } else {
    line.rs485 = Word(key, value, kSwitch);
  }
}

// Takes one key=value pair per round. From "baud=19200&parity=even" the first pair has 10
// characters, so 11 are removed, the '&' included. An empty query changes nothing, while an empty
// pair between two '&' fails as an unknown key.
void SerialOptions(std::string_view query, SerialLineOptions& line) {
  std::array<bool, kKeys.size()> seen{};
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    // The last pair has no '&' after it, so the count is capped at what is left; remove_prefix
    // past the end would be undefined.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    const std::size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const auto known = std::find(kKeys.begin(), kKeys.end(), key);
    if (known == kKeys.end()) {
      throw Problem{"serial option " + Quoted(key) +
                    " is unknown (baud, data, parity, stop, flow, "
                    "rs485)"};
    }
    if (eq == std::string_view::npos) {
      throw Problem{"serial option " + Quoted(key) + " has no value"};
    }
    // exchange marks the key as seen and returns the earlier mark, so the second use of a key
    // throws before it can overwrite the first value.
    if (std::exchange(seen[static_cast<std::size_t>(known - kKeys.begin())], true)) {
      throw Problem{"serial option " + Quoted(key) + " is given twice"};
    }
    SerialOption(key, pair.substr(eq + 1), line);
  }
}

void Tcp(std::string_view rest, Address& a) {
  a.kind = Address::Kind::Tcp;
  std::string_view host;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:4001"
  // gives the host "::1" and leaves ":4001".
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) throw Problem{"host " + Quoted(rest) + " lacks its ']'"};
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
  } else {
    // Without brackets the host ends at the first colon, so "::1:4001" yields an empty host and is
    // refused below.
    host = rest.substr(0, rest.find(':'));
    rest.remove_prefix(host.size());
  }
  if (host.empty()) throw Problem{"host is missing"};
  // A bracket left in the host could not be printed back as the same address.
  if (host.find_first_of("/?@ []") != std::string_view::npos) {
    throw Problem{"host " + Quoted(host) + " is no address or name"};
  }
  if (!rest.starts_with(':')) throw Problem{"port is missing (tcp://HOST:PORT)"};
  a.host = std::string(host);
  a.port = static_cast<uint16_t>(Number(rest.substr(1), "port", 1, 65535));
}

// A Windows COM port by name ("COM3", any letter case, as Windows takes it) or device path
// ("\\.\COM10"), whichever system parses it: a station file may name a Windows host's lines.
bool IsComPort(std::string_view device) {
  if (device.starts_with(R"(\\.\)")) device.remove_prefix(4);
  // At least one digit must follow "COM", and a leading zero is refused, so neither "COM0" nor
  // "COM01" passes.
  if (device.size() < 4 || device[3] == '0') return false;
  for (std::size_t i = 0; i < 3; ++i) {
    // The cast matters because toupper is undefined for negative char values other than EOF.
    if (std::toupper(static_cast<unsigned char>(device[i])) != "COM"[i]) return false;
  }
  return device.substr(3).find_first_not_of("0123456789") == std::string_view::npos;
}

void Serial(std::string_view rest, Address& a) {
  a.kind = Address::Kind::Serial;
  const std::size_t question = rest.find('?');
  const std::string_view device = rest.substr(0, question);
  if (device.empty()) throw Problem{"device path is missing (serial:/dev/ttyUSB0)"};
  if (!device.starts_with('/') && !IsComPort(device)) {
    throw Problem{"device path " + Quoted(device) + " is not absolute nor a COM port"};
  }
  a.serial.device = std::string(device);
  if (question != std::string_view::npos) SerialOptions(rest.substr(question + 1), a.serial);
}

Address Parse(std::string_view text) {
  Address a;
  // The ID is cut off before the scheme is looked at, so the first '#' ends the address even
  // inside a device path. A '#' with nothing after it fails as an ID that is not a number.
  const std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    a.id = static_cast<int>(Number(text.substr(hash + 1), "ID", 0, 99));
    text = text.substr(0, hash);
  }
  if (text.starts_with(kTcp)) {
    Tcp(text.substr(kTcp.size()), a);
  } else if (text.starts_with(kSerial)) {
    Serial(text.substr(kSerial.size()), a);
  } else {
    const std::string_view scheme = text.substr(0, text.find(':'));
    throw Problem{"scheme " + Quoted(scheme) + " is unknown (tcp://HOST:PORT or serial:DEVICE)"};
  }
  return a;
}

}  // namespace

AddressParse ParseAddress(std::string_view text) {
  try {
    return {Parse(text), {}};
  } catch (const Problem& p) {
    return {std::nullopt, p.text};
  }
}

std::string ToString(const Address& a) {
  std::string out;
  if (a.kind == Address::Kind::Tcp) {
    // A colon in the host means it was read from brackets, since Tcp cuts an unbracketed host at
    // its first colon; the brackets must return for the text to parse again.
    const bool v6 = a.host.find(':') != std::string::npos;
    out = std::string(kTcp) + (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
  } else {
    const SerialLineOptions defaults;
    const SerialLineOptions& s = a.serial;
    std::string query;
    // The first option gets '?' and later ones '&', as in "?baud=19200&parity=even".
    const auto add = [&query](std::string_view key, const std::string& value) {
      query.append(query.empty() ? "?" : "&").append(key).append("=").append(value);
    };
    if (s.baud != defaults.baud) add("baud", std::to_string(s.baud));
    if (s.dataBits != defaults.dataBits) add("data", std::to_string(s.dataBits));
    if (s.parity != defaults.parity) {
      add("parity", std::string(kParities[static_cast<int>(s.parity)].first));
    }
    if (s.stopBits != defaults.stopBits) add("stop", std::to_string(s.stopBits));
    if (s.flow != defaults.flow) add("flow", std::string(kFlows[static_cast<int>(s.flow)].first));
    if (s.rs485) add("rs485", "on");
    out = std::string(kSerial) + s.device + query;
  }
  if (a.id) out.append("#").append(std::to_string(*a.id));
  return out;
}

void ApplyAddress(const Address& address, ControllerOptions& options) {
  if (address.kind == Address::Kind::Tcp) {
    options.host = address.host;
    options.port = address.port;
    // Resetting the whole struct leaves no device or line setting from an address applied earlier.
    options.serial = {};
  } else {
    options.serial = address.serial;
  }
  // This tests whether an ID was given, not its value, so "#0" also selects the EIA-485 form.
  if (address.id) {
    options.protocol = ClsData::ProtcolEia485;
    options.id = *address.id;
  }
}

}  // namespace Tessaran
