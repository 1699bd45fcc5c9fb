#pragma once

// `tessaran serve`: the station gateway in the foreground, until SIGINT or SIGTERM; SIGHUP reads
// the station file again.

#include <string>
#include <vector>

namespace Tessaran::Cli {

// The arguments after "serve"; returns the exit status.
int RunServe(const std::vector<std::string>& args);

std::string ServeHelp();

}  // namespace Tessaran::Cli
