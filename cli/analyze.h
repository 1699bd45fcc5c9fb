#pragma once

#include "options.h"

namespace Tessaran::Cli {

// Reads a command frame back into what it says: every frame that encode prints, with only the
// fields it carries.
int RunAnalyze(const Invocation& inv);

}  // namespace Tessaran::Cli
