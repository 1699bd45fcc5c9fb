#pragma once

// `tessaran watch [NAMES]`: the state of every channel of the named controllers, polled on an
// interval and drawn as one table, in place on a terminal and as plain lines elsewhere, until
// Ctrl-C (or --count rounds).

#include "options.h"

namespace Tessaran::Cli {

int RunWatch(const Invocation& inv);

}  // namespace Tessaran::Cli
