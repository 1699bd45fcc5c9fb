#pragma once

#include <string>
#include <vector>

namespace Tessaran::Cli {

// The overview, or the help of one subcommand; empty for an unknown one.
std::string HelpText(const std::string& command);

// Every subcommand that has a help text, for completion.
std::vector<std::string> CommandNames();

}  // namespace Tessaran::Cli
