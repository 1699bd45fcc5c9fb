#pragma once

// What a Controller lets go out as one of the controller's own network settings. The classic
// encoder writes whatever it is given (a part of 999, a minus sign, a port of 0); a controller
// that took such a value could become unreachable, so the host API sends only an address of
// four numbers 0 to 255 and a port 1 to 65535.

#include <string_view>

#include "tessaran/controller/internal/refusal.h"
#include "tessaran/controller/outcome.h"
#include "tessaran/protocol/cls_data.h"

namespace Tessaran::controller_internal {

// One value of commands E01 to E06: an address dotted, a port as decimal text.
Refusal CheckNetworkValue(ClsData::CommunicationSettingType which, std::string_view value);
// The four values of the four-line form.
Refusal CheckNetwork(const NetworkSettings& settings);

}  // namespace Tessaran::controller_internal
