#pragma once

// The host APIs that the scenarios run against, by name.

#include <string>
#include <utility>
#include <vector>

#include "net/scenario.h"

namespace tessaran_net {

std::vector<std::pair<std::string, HostFactory>> HostApis();

}  // namespace tessaran_net
