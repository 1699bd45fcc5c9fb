#pragma once

// `tessaran complete WHAT`: the words that the shell completion scripts offer, one a line, so
// that the scripts never hold a list of their own: commands, options, and the station file's
// controllers, CHANNEL@CONTROLLER targets and recipes.

#include "options.h"

namespace Tessaran::Cli {

int RunComplete(const Invocation& inv);

}  // namespace Tessaran::Cli
