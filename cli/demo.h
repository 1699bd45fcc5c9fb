#pragma once

#include "options.h"

namespace Tessaran::Cli {

// Starts simulators on free loopback ports and drives them through a session and through the
// command paths, printing everything on the way.
int RunDemo(const Invocation& inv);

}  // namespace Tessaran::Cli
