#pragma once

// The one place where the command's options become the options of its Controller: the link
// (host and port, or a serial line), the frame form and the reply timing. Options for other links
// belong here too, and nowhere else.

#include <string>

#include <tessaran/tessaran.h>

#include "options.h"

namespace Tessaran::Cli {

ControllerOptions ControllerOptionsFor(const Options& options);

// The link as the failure lines name it: "127.0.0.1:40001", or the serial device.
std::string LinkName(const Options& options);

}  // namespace Tessaran::Cli
