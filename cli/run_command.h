#pragma once

#include <string>

#include "options.h"

namespace Tessaran::Cli {

// One labelled line of output.
void Print(const char* label, const std::string& value);

// Bytes as the simulator logs them: \r, \n, \\ and \xHH for anything unprintable.
std::string Visible(const std::string& frame);

// Sends one controller command, prints what went and came, returns the exit status.
int RunController(const Invocation& inv);

}  // namespace Tessaran::Cli
