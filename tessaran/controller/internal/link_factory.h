#pragma once

// Which link a controller's options ask for: the serial line when a device is named, TCP
// otherwise.

#include "tessaran/controller/controller.h"
#include "tessaran/controller/internal/link_session.h"

namespace Tessaran::controller_internal {

LinkSession::LinkFactory MakeLinkFactory(const ControllerOptions& options);

}  // namespace Tessaran::controller_internal
