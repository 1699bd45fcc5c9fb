#pragma once

// Commands over a station and many commands: `run FILE` (a batch, one command a line),
// `recipe NAME` and `station check|list|names`.

#include <string>
#include <vector>

#include "options.h"

namespace Tessaran::Cli {

// The words of one batch line: blanks split them, quotes ('...' or "...") hold blanks, and a
// word that begins with # starts a comment. Throws UsageError for an unended quote.
std::vector<std::string> SplitLine(const std::string& line);

int RunBatch(const Invocation& inv, const std::vector<std::string>& argv);
int RunRecipe(const Invocation& inv);
int RunStation(const Invocation& inv);

}  // namespace Tessaran::Cli
