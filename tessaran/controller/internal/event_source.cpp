#include "tessaran/controller/internal/event_source.h"

#include "tessaran/controller/address.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::controller_internal {

std::string LinkText(const ControllerOptions& options) {
  Address a;
  if (options.serial.device.empty()) {
    a.host = options.host;
    a.port = static_cast<uint16_t>(options.port);  // checked before the link opens
  } else {
    a.kind = Address::Kind::Serial;
    a.serial = options.serial;
  }
  return ToString(a);
}

int EventId(const PreparedCommand* command, const ControllerOptions& options) {
  // On a bus the commands carry their controllers' IDs; the bus's own options name none.
  if (command) {
    const std::string& id = command->form().id;
    return id.empty() ? -1 : text::ParseInt32(id).value_or(-1);
  }
  return options.protocol == ClsData::ProtcolEia485 ? options.id : -1;
}

}  // namespace Tessaran::controller_internal
