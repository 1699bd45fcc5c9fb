/*
 * Turns parsed options, or a station entry with options laid over it, into what a Controller and
 * the output lines need. Both forms of TargetFor fill a Target, and in both ApplyTiming runs on
 * controller options that are already filled. In either form a non-empty serial device name makes
 * the link a serial line.
 */
#include "link.h"

namespace Tessaran::Cli {
namespace {

// --timeout, --retries and --connect-timeout win over the defaults and the station file.
void ApplyTiming(const Options& options, ControllerOptions& c) {
  // An unset option leaves the value already in c, so the defaults or the entry's values have to
  // be there first.
  if (options.replyTimeout) c.replyTimeout = *options.replyTimeout;
  if (options.connectTimeout) c.connectTimeout = *options.connectTimeout;
  if (options.writes) c.writesPerCommand = *options.writes;
  // A command runs and ends: a lost connection ends it rather than being reopened.
  c.reconnect = false;
}

}  // namespace

ControllerOptions ControllerOptionsFor(const Options& options) {
  ControllerOptions c;
  c.host = options.host;
  c.port = static_cast<uint16_t>(options.port);  // CheckPort has kept it in 1 to 65535
  c.serial = options.line;                       // a device makes the serial line the link
  c.series = static_cast<ClsData::PowerType>(options.series);
  c.protocol = options.eia485 ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp;
  c.id = options.id;
  c.checksum = options.checksum;
  c.unit = static_cast<ClsData::UnitChoice>(options.unit);
  ApplyTiming(options, c);
  return c;
}

std::string LinkName(const Options& options) {
  if (!options.line.device.empty()) return options.line.device;
  // A colon in the host marks IPv6, which needs brackets to part it from the port: ::1 and 40001
  // give [::1]:40001.
  const bool ipv6 = options.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
}

Target TargetFor(const Options& options) {
  Target t;
  t.controller = ControllerOptionsFor(options);
  t.frame = options;
  t.link = LinkName(options);
  t.serial = !options.line.device.empty();
  return t;
}

Target TargetFor(const StationController& entry, const Options& options) {
  Target t;
  t.name = entry.name;
  // Points at the caller's entry, which has to outlive the Target.
  t.entry = &entry;
  t.controller = entry.options;
  ApplyTiming(options, t.controller);
  t.frame = options;
  // The entry's frame form replaces the one from the options, so frame and controller agree.
  t.frame.series = t.controller.series;
  t.frame.eia485 = t.controller.protocol == ClsData::ProtcolEia485;
  t.frame.id = t.controller.id;
  t.frame.checksum = t.controller.checksum;
  t.frame.unit = t.controller.unit;
  t.serial = !t.controller.serial.device.empty();
  t.link = t.serial
               ? t.controller.serial.device
               : (t.controller.host.find(':') != std::string::npos ? "[" + t.controller.host + "]"
                                                                   : t.controller.host) +
                     ":" + std::to_string(t.controller.port);
  return t;
}

}  // namespace Tessaran::Cli
