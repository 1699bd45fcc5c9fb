#pragma once

// The figures table of the scenarios, in Markdown.

#include <ostream>
#include <vector>

#include "net/scenario.h"

namespace tessaran_net {

void PrintTable(const std::vector<Row>& rows, std::ostream& out);

}  // namespace tessaran_net
