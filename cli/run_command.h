#pragma once

#include <string>

#include "options.h"

namespace Tessaran::Cli {

// One labelled line of output.
void Print(const char* label, const std::string& value);

// Shows CR and LF as \r and \n.
std::string Visible(const std::string& frame);

// Sends one controller command, prints what went and came, returns the exit status.
int RunController(const Invocation& inv);

}  // namespace Tessaran::Cli
