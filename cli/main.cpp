// The tessaran command: a host of the library, from a shell.
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "demo.h"
#include "exchange.h"
#include "help.h"
#include "options.h"
#include "request.h"
#include "run_command.h"
#include "serve.h"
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

// The escaped form that `sent` prints is read back as the bytes it stands for.
std::string Unescape(const std::string& frame) {
  std::string out;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == '\\' && i + 1 < frame.size() && (frame[i + 1] == 'r' || frame[i + 1] == 'n')) {
      out += frame[++i] == 'r' ? '\r' : '\n';
    } else {
      out += frame[i];
    }
  }
  return out;
}

std::string ModeName(int32_t mode) {
  static const char* const kNames[] = {
      "dimmer",     "light mode",    "power",         "setting status", "over-current", "init",
      "knob query", "command query", "version query", "status query",   "error reset"};
  return mode >= 0 && mode <= ClsData::ModeErrorReset ? kNames[mode] : std::to_string(mode);
}

std::string LightName(int32_t light) {
  static const char* const kNames[] = {"continuous", "40us", "80us", "120us", "200us", "600us",
                                       "1ms",        "4ms",  "10ms", "20ms",  "40ms"};
  return light >= 0 && light <= ClsData::_40ms ? kNames[light] : std::to_string(light);
}

int RunAnalyze(const Invocation& inv) {
  if (inv.args.size() != 1) throw UsageError("usage: tessaran analyze FRAME");
  ClsData data;
  ApplyOptions(inv.options, data);
  ClsData::CmdSetting setting;
  std::string comment;
  const ClsData::ErrorCode rc =
      data.AnalyzeSendCommand(Unescape(inv.args[0]), setting, comment, data.protcol());
  Print("result    ", std::string(ToString(rc)));
  if (rc != ClsData::NoError) {
    if (!comment.empty()) Print("comment   ", comment);
    return kRefused;
  }
  Print("mode      ", ModeName(setting.mode));
  Print("channel   ",
        setting.channel == ClsData::ChAll ? "all" : std::to_string(setting.channel + 1));
  Print("dimmer    ", std::to_string(setting.dimmer));
  Print("light     ", LightName(setting.lightMode));
  Print("power     ", setting.powerOnOff == ClsData::TypeOn ? "on" : "off");
  Print("comment   ", comment);
  return kAccepted;
}

int Dispatch(const Invocation& inv) {
  using Runner = int (*)(const Invocation&);
  static const std::map<std::string, Runner> kOffline = {
      {"encode", RunEncode}, {"analyze", RunAnalyze}, {"simulate", RunSimulate}, {"demo", RunDemo}};
  const bool talks = IsControllerCommand(inv.command);
  const auto offline = kOffline.find(inv.command);
  if (!talks && offline == kOffline.end()) {
    throw UsageError("unknown command '" + inv.command + "' (try tessaran --help)");
  }
  CheckOptionsApply(inv, inv.command);
  return talks ? RunController(inv) : offline->second(inv);
}

int Run(const std::vector<std::string>& args) {
  // The gateway reads its own options: most of the command's do not apply to it.
  if (!args.empty() && args[0] == "serve") return RunServe({args.begin() + 1, args.end()});
  const Invocation inv = ParseCommandLine(args);
  if (inv.options.version) {
    std::cout << "tessaran " << TESSARAN_VERSION << '\n';
    return kAccepted;
  }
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
  return Dispatch(inv);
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
