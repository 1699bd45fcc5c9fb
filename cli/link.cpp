#include "link.h"

namespace Tessaran::Cli {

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
  // One command per run: a lost connection ends it rather than being reopened.
  c.reconnect = false;
  return c;
}

std::string LinkName(const Options& options) {
  if (!options.line.device.empty()) return options.line.device;
  const bool ipv6 = options.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
}

}  // namespace Tessaran::Cli
