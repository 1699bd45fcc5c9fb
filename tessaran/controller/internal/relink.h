#pragma once

// Moving a controller's serial line to another device, for Controller and ControllerBus alike.

#include <string>

#include "tessaran/controller/internal/link_session.h"

namespace Tessaran::controller_internal {

// Relinks `session` to the serial line of its options on `device`; completes with
// Errc::InvalidOptions, on the session's strand, for an empty path or a session on TCP.
void RelinkToDevice(const std::shared_ptr<LinkSession>& session, const std::string& device,
                    Completion<Outcome> done);

}  // namespace Tessaran::controller_internal
