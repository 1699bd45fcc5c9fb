#pragma once

// One line per outcome: for people ("line1 2 set 120: ○ OK") or, with --json, one JSON object
// whose keys are always the same (docs/reference.md lists them; tests parse them).

#include <string>

#include "exchange.h"
#include "link.h"
#include "plan.h"

namespace Tessaran::Cli {

std::string HumanLine(const Step& step, const Target& target, const Exchange& ex);
std::string JsonLine(const Step& step, const Target& target, const Exchange& ex);

// A JSON string literal, quotes included; bytes that are no valid UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// The light modes as the command names them: "continuous", "40us", ...
std::string LightModeName(int mode);

}  // namespace Tessaran::Cli
