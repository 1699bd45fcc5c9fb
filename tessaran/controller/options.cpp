// The check of ControllerOptions: one rule per field, each with the words that name it.

#include <string>

#include "tessaran/controller/controller.h"
#include "tessaran/controller/internal/tcp_link.h"

namespace Tessaran {
namespace {

// Both bounds are allowed, and an empty string means the value is fine, as in every check here. An
// id of 100 against 0 to 99 gives "id 100 is outside 0 to 99".
std::string Outside(const char* name, long long value, long long low, long long high) {
  if (value >= low && value <= high) return {};
  return std::string(name) + " " + std::to_string(value) + " is outside " + std::to_string(low) +
         " to " + std::to_string(high);
}

// A template, so that durations of different units fit; the message shows the bare count in the
// duration's own unit.
template <class Duration>
std::string NotPositive(const char* name, Duration value) {
  if (value.count() > 0) return {};
  return std::string(name) + " must be longer than 0, not " + std::to_string(value.count());
}

// Needs no lookup, because NumericAddress only parses the text. It runs for serial controllers
// too, so their host and port must also pass.
std::string Link(const ControllerOptions& o) {
  if (!controller_internal::NumericAddress(o.host)) {
    return "host '" + o.host + "' is neither a numeric IPv4 or IPv6 address nor localhost";
  }
  return Outside("port", o.port, 1, 65535);
}

std::string Frames(const ControllerOptions& o) {
  // Comparing only the ends relies on PSB3 and PSCC being the only values between PD3 and PFBR.
  if (o.series < ClsData::PowerSeriesPD3 || o.series > ClsData::PowerSeriesPFBR) {
    return "series " + std::to_string(o.series) + " is none of PD3, PSB3, PSCC and PFBR";
  }
  if (o.protocol != ClsData::ProtcolTcpIp && o.protocol != ClsData::ProtcolEia485) {
    return "protocol " + std::to_string(o.protocol) +
           " is neither ClsData::ProtcolTcpIp nor ClsData::ProtcolEia485";
  }
  // Checked under either protocol, not just EIA-485.
  if (std::string out = Outside("id", o.id, 0, 99); !out.empty()) return out;
  // The encoder would take any other value as 8 bits, and the host would not know it.
  if (o.series == ClsData::PowerSeriesPFBR && o.unit != ClsData::_8bit &&
      o.unit != ClsData::_10bit) {
    return "unit " + std::to_string(o.unit) + " is neither ClsData::_8bit nor ClsData::_10bit";
  }
  return {};
}

std::string Timing(const ControllerOptions& o) {
  // The braced list compiles only while these three fields share one duration type.
  for (const auto& [name, value] :
       {std::pair{"connectTimeout", o.connectTimeout}, std::pair{"replyTimeout", o.replyTimeout},
        std::pair{"reconnectDelayMin", o.reconnectDelayMin}}) {
    if (std::string out = NotPositive(name, value); !out.empty()) return out;
  }
  if (std::string out = Outside("writesPerCommand", o.writesPerCommand, 1, 10); !out.empty()) {
    return out;
  }
  // With the minimum already known to be positive, this also proves the maximum positive. Equal
  // delays pass; a minimum of 500 with a maximum of 200 does not.
  if (o.reconnectDelayMax < o.reconnectDelayMin) {
    return "reconnectDelayMax " + std::to_string(o.reconnectDelayMax.count()) +
           " ms is shorter than reconnectDelayMin " + std::to_string(o.reconnectDelayMin.count()) +
           " ms";
  }
  return {};
}

// Applies even when keepalive is disabled, since `enabled` is not consulted.
std::string Keepalive(const KeepaliveOptions& k) {
  if (std::string out = NotPositive("keepalive.idle", k.idle); !out.empty()) return out;
  if (std::string out = NotPositive("keepalive.interval", k.interval); !out.empty()) return out;
  return k.probes > 0 ? std::string{}
                      : "keepalive.probes must be at least 1, not " + std::to_string(k.probes);
}

// Only for a controller on a serial line; the driver would refuse these with a bare EINVAL.
std::string Serial(const SerialLineOptions& line) {
  if (line.device.empty()) return {};
  if (!IsSupportedBaud(line.baud)) {
    return "serial.baud " + std::to_string(line.baud) + " is no standard rate";
  }
  if (std::string out = Outside("serial.dataBits", line.dataBits, 5, 8); !out.empty()) return out;
  if (line.stopBits != 1 && line.stopBits != 2) {
    return "serial.stopBits " + std::to_string(line.stopBits) + " is neither 1 nor 2";
  }
  return {};
}

}  // namespace

// Returns the first problem found, or an empty string when the options are valid. Later checks are
// then skipped, so a host with two mistakes learns of the second only after correcting the first.
std::string OptionsProblem(const ControllerOptions& options) {
  // These three share a signature and can be looped over; the other two take only their own part
  // of the options.
  for (auto* check : {Link, Frames, Timing}) {
    if (std::string out = check(options); !out.empty()) return out;
  }
  if (std::string out = Keepalive(options.keepalive); !out.empty()) return out;
  return Serial(options.serial);
}

}  // namespace Tessaran
