// The tessaran command: a host of the library, from a shell.
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "analyze.h"
#include "batch.h"
#include "complete.h"
#include "demo.h"
#include "exchange.h"
#include "help.h"
#include "options.h"
#include "request.h"
#include "run_command.h"
#ifdef TESSARAN_WITH_GATEWAY
#include "serve.h"
#endif
#include "simulate.h"
#include "watch.h"

namespace Tessaran::Cli {
namespace {

// Turns the invocation of encode into that of the command it encodes: with "encode set 120",
// command becomes set and args keeps just 120. The options are carried over unchanged. The empty
// check has to come first, as args[0] is read next.
Invocation Inner(const Invocation& inv) {
  if (inv.args.empty()) throw UsageError("usage: tessaran encode COMMAND [ARGUMENTS]");
  Invocation inner = inv;
  inner.command = inv.args[0];
  inner.args.erase(inner.args.begin());
  if (!IsControllerCommand(inner.command)) {
    throw UsageError("cannot encode '" + inner.command + "'");
  }
  return inner;
}

int RunEncode(const Invocation& inv) {
  // One frame names one channel or all, so a list such as 1,3-5 or a label is refused here;
  // without --channel the text is empty and passes.
  if (!inv.options.channels.empty() && inv.options.channels != "all" &&
      !WholeNumber(inv.options.channels)) {
    throw UsageError("encode takes one channel, not '" + inv.options.channels + "'");
  }
  ClsData data;
  const Request request = BuildRequest(Inner(inv), data);
  std::cout << Visible(request.frame) << '\n' << request.comment << '\n';
  return kAccepted;
}

// The name is looked up before the options are checked, so a mistyped command is reported as such
// and not as a misused option. run stands apart because its runner also takes the raw arguments.
int Dispatch(const Invocation& inv, const std::vector<std::string>& args) {
  using Runner = int (*)(const Invocation&);
  static const std::map<std::string, Runner> kOthers = {
      {"encode", RunEncode},   {"analyze", RunAnalyze},  {"simulate", RunSimulate},
      {"demo", RunDemo},       {"recipe", RunRecipe},    {"watch", RunWatch},
      {"station", RunStation}, {"complete", RunComplete}};
  if (inv.command == "run") {
    CheckOptionsApply(inv, inv.command);
    return RunBatch(inv, args);
  }
  const bool talks = IsControllerCommand(inv.command);
  const auto offline = kOthers.find(inv.command);
  if (!talks && offline == kOthers.end()) {
    throw UsageError("unknown command '" + inv.command + "' (try tessaran --help)");
  }
  // Has to precede the runner, so a misplaced option ends the command before any of its work
  // starts.
  CheckOptionsApply(inv, inv.command);
  return talks ? RunController(inv) : offline->second(inv);
}

int Run(const std::vector<std::string>& args) {
  // The gateway reads its own options: most of the command's do not apply to it.
#ifdef TESSARAN_WITH_GATEWAY
  if (!args.empty() && args[0] == "serve") return RunServe({args.begin() + 1, args.end()});
#else
  if (!args.empty() && args[0] == "serve") {
    throw UsageError("serve is not part of this build (the gateway is not built on this system)");
  }
#endif
  const Invocation inv = ParseCommandLine(args);
  // --version wins over --help and over any command.
  if (inv.options.version) {
    std::cout << "tessaran " << TESSARAN_VERSION << '\n';
    return kAccepted;
  }
  if (inv.command.empty()) {
    // Asked for, the help is the output; shown for a missing command, it belongs to the error.
    (inv.options.help ? std::cout : std::cerr) << HelpText("");
    return inv.options.help ? kAccepted : kUsage;
  }
  // Both spellings lead here: "help set" and "set --help" give the topic set, while a bare "help"
  // gives the empty topic, the general page.
  if (inv.options.help || inv.command == "help") {
    const std::string topic = inv.command == "help" && !inv.args.empty() ? inv.args[0]
                              : inv.command == "help"                    ? ""
                                                                         : inv.command;
    const std::string text = HelpText(topic);
    if (text.empty()) throw UsageError("unknown command '" + topic + "'");
    std::cout << text;
    return kAccepted;
  }
  return Dispatch(inv, args);
}

}  // namespace
}  // namespace Tessaran::Cli

int main(int argc, char** argv) {
  // Handlers are tried in order, so UsageError has to stand before the general one. Either way the
  // message goes to standard error as one line, and only the exit status differs.
  try {
    return Tessaran::Cli::Run({argv + 1, argv + argc});
  } catch (const Tessaran::Cli::UsageError& e) {
    std::cerr << "tessaran: " << e.what() << '\n';
    return Tessaran::Cli::kUsage;
  } catch (const std::exception& e) {
    std::cerr << "tessaran: " << e.what() << '\n';
    return Tessaran::Cli::kNoAnswer;
  }
}
