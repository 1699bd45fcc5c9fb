#pragma once

#include <string>

namespace Tessaran::Cli {

// The overview, or the help of one subcommand; empty for an unknown one.
std::string HelpText(const std::string& command);

}  // namespace Tessaran::Cli
