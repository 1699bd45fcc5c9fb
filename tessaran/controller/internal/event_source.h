#pragma once

// What an observer event says about the controller it concerns: the link's address text, and
// the EIA-485 ID of the controller whose command it is about.

#include <string>

#include "tessaran/controller/controller.h"
#include "tessaran/controller/internal/command.h"

namespace Tessaran::controller_internal {

// The link of `options` as ToString(Address) writes it, without an ID.
std::string LinkText(const ControllerOptions& options);
// The ID that `command` carries (the one in flight, if any); without one, the ID of the
// session's own options when they are EIA-485; else -1.
int EventId(const PreparedCommand* command, const ControllerOptions& options);

}  // namespace Tessaran::controller_internal
