// The tessaran command: a host of the library, from a shell.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "demo.h"
#include "exchange.h"
#include "help.h"
#include "options.h"
#include "request.h"
#include "run_command.h"
#include "simulate.h"

namespace Tessaran::Cli {
namespace {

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
  ClsData data;
  const Request request = BuildRequest(Inner(inv), data);
  std::cout << Visible(request.frame) << '\n' << request.comment << '\n';
  return kAccepted;
}

int RunAnalyze(const Invocation& inv) {
  if (inv.args.size() != 1) throw UsageError("usage: tessaran analyze FRAME");
  ClsData data;
  ApplyOptions(inv.options, data);
  ClsData::CmdSetting setting;
  std::string comment;
  const ClsData::ErrorCode rc =
      data.AnalyzeSendCommand(inv.args[0], setting, comment, data.protcol());
  Print("result    ", std::string(ToString(rc)));
  if (rc != ClsData::NoError) return kRefused;
  Print("mode      ", std::to_string(setting.mode));
  Print("channel   ",
        setting.channel == ClsData::ChAll ? "all" : std::to_string(setting.channel + 1));
  Print("dimmer    ", std::to_string(setting.dimmer));
  Print("light     ", std::to_string(setting.lightMode));
  Print("power     ", setting.powerOnOff == ClsData::TypeOn ? "on" : "off");
  Print("comment   ", comment);
  return kAccepted;
}

int Run(const std::vector<std::string>& args) {
  const Invocation inv = ParseCommandLine(args);
  if (inv.command.empty()) {
    std::cout << HelpText("");
    return inv.options.help ? kAccepted : kUsage;
  }
  if (inv.options.help || inv.command == "help") {
    const std::string topic = inv.command == "help" && !inv.args.empty() ? inv.args[0]
                              : inv.command == "help"                    ? ""
                                                                         : inv.command;
    const std::string text = HelpText(topic);
    if (text.empty()) throw UsageError("unknown command '" + topic + "'");
    std::cout << text;
    return kAccepted;
  }
  if (IsControllerCommand(inv.command)) return RunController(inv);
  if (inv.command == "encode") return RunEncode(inv);
  if (inv.command == "analyze") return RunAnalyze(inv);
  if (inv.command == "simulate") return RunSimulate(inv);
  if (inv.command == "demo") return RunDemo(inv);
  throw UsageError("unknown command '" + inv.command + "' (try tessaran --help)");
}

}  // namespace
}  // namespace Tessaran::Cli

int main(int argc, char** argv) {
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
