/*
 * Prints word lists for shell completion, taking commands and options from the program's own
 * tables and handing station words to RunStation.
 */
#include "complete.h"

#include <iostream>

#include "batch.h"
#include "exchange.h"
#include "help.h"

namespace Tessaran::Cli {

int RunComplete(const Invocation& inv) {
  const std::string what = inv.args.size() == 1 ? inv.args[0] : "";
  if (what == "commands") {
    for (const std::string& name : CommandNames()) std::cout << name << '\n';
    return kAccepted;
  }
  if (what == "options") {
    for (const std::string& name : OptionNames()) std::cout << name << '\n';
    return kAccepted;
  }
  if (what == "controllers" || what == "targets" || what == "recipes") {
    // The copy keeps the caller's options, so a given station file is still used, and only the
    // arguments change.
    Invocation names = inv;
    names.args = {"names", what};
    return RunStation(names);
  }
  throw UsageError("usage: tessaran complete commands|options|controllers|targets|recipes");
}

}  // namespace Tessaran::Cli
