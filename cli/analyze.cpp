/*
 * Takes a frame typed on the command line and prints what it means. RunAnalyze turns escapes back
 * into bytes and first tries ExplainOther, which recognises query and network-settings frames by
 * encoding candidate commands with the same options and comparing the results, so BuildRequest
 * remains the one definition of those frames. What matches none goes to the library's
 * AnalyzeSendCommand, and PrintSetting lists the setting it decodes. The comparisons leave out the
 * final line end, while the library gets the unescaped frame whole.
 */
#include "analyze.h"

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "exchange.h"
#include "request.h"
#include "run_command.h"

namespace Tessaran::Cli {
namespace {

constexpr char kLineEnd[] = "\r\n";

bool IsHex(char c) {
  // The cast is needed because isxdigit is undefined for negative values, which a plain char may
  // hold.
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The escaped form that `sent` prints is read back as the bytes it stands for.
std::string Unescape(const std::string& frame) {
  std::string out;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const char next = i + 1 < frame.size() ? frame[i + 1] : '\0';
    // Index i + 3 is the second hex digit, so both must be present: "\x4" at the end of the frame
    // stays as typed.
    const bool hex =
        next == 'x' && i + 3 < frame.size() && IsHex(frame[i + 2]) && IsHex(frame[i + 3]);
    // A backslash that starts no known escape is copied as it is, and so is one at the very end,
    // where next is '\0'.
    if (frame[i] != '\\' || (next != 'r' && next != 'n' && next != '\\' && !hex)) {
      out += frame[i];
    } else if (hex) {
      out += static_cast<char>(std::stoi(frame.substr(i + 2, 2), nullptr, 16));
      // Together with the loop's own step this passes all four characters: "\x41" at index 0
      // yields 'A' and the scan goes on at 4.
      i += 3;
    } else {
      out += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
      ++i;
    }
  }
  return out;
}

std::string WithoutLineEnd(std::string frame) {
  // Removes one CR LF at most; a lone CR or LF stays and makes a later comparison fail.
  if (frame.size() >= 2 && frame.compare(frame.size() - 2, 2, kLineEnd) == 0) {
    frame.resize(frame.size() - 2);
  }
  return frame;
}

// `command` must not be empty: {"query", "knob"} becomes the command "query" with the one argument
// "knob".
Invocation CommandLine(const Options& options, const std::vector<std::string>& command) {
  Invocation inv;
  inv.options = options;
  inv.command = command.front();
  inv.args.assign(command.begin() + 1, command.end());
  return inv;
}

// The frame that encode prints for `command` with these options, without its line end; nothing
// when the command line is not one encode takes.
std::optional<std::string> Encoded(const Options& options,
                                   const std::vector<std::string>& command) {
  try {
    ClsData data;
    return WithoutLineEnd(BuildRequest(CommandLine(options, command), data).frame);
  } catch (const UsageError&) {
    // A candidate that cannot be encoded only means that the frame is something else; exceptions
    // of other types pass through.
    return std::nullopt;
  }
}

std::string ModeName(int32_t mode) {
  // Indexed by the mode's value, so order and length must follow the library's constants up to
  // ModeErrorReset. A value outside them is printed as a number.
  static const char* const kNames[] = {
      "dimmer",     "light mode",    "power",         "setting status", "over-current", "init",
      "knob query", "command query", "version query", "status query",   "error reset"};
  return mode >= 0 && mode <= ClsData::ModeErrorReset ? kNames[mode] : std::to_string(mode);
}

std::string LightName(int32_t light) {
  // Indexed like the mode names, with _40ms as the last entry.
  static const char* const kNames[] = {"continuous", "40us", "80us", "120us", "200us", "600us",
                                       "1ms",        "4ms",  "10ms", "20ms",  "40ms"};
  return light >= 0 && light <= ClsData::_40ms ? kNames[light] : std::to_string(light);
}

// The fields of a setting that its mode's frame carries.
void PrintSetting(const ClsData::CmdSetting& setting) {
  Print("mode      ", ModeName(setting.mode));
  const int32_t mode = setting.mode;
  if (mode == ClsData::ModeCheckOverCurrent || mode == ClsData::ModeInitAllChannel) return;
  // Channels count from 0 in the setting and from 1 in the output, so 2 prints as 3; ChAll is
  // tested first and never shifted.
  Print("channel   ",
        setting.channel == ClsData::ChAll ? "all" : std::to_string(setting.channel + 1));
  if (mode == ClsData::ModeDimmer) Print("dimmer    ", std::to_string(setting.dimmer));
  if (mode == ClsData::ModeLight) Print("light     ", LightName(setting.lightMode));
  if (mode == ClsData::ModePowerOnOff) {
    Print("power     ", setting.powerOnOff == ClsData::TypeOn ? "on" : "off");
  }
}

// A PFBR query: one of four fixed frames.
std::optional<std::string> ReadQuery(const Options& options, const std::string& frame) {
  for (const char* query : {"knob", "command", "version", "status"}) {
    // An empty optional equals no string, so a query that does not encode is passed over.
    if (Encoded(options, {"query", query}) == frame) return std::string(query);
  }
  return std::nullopt;
}

struct SettingField {
  const char* name;  // as netset takes it
  std::size_t width;
};

// By the letters that lead each line of a network-settings frame.
const std::map<std::string, SettingField>& SettingFields() {
  static const std::map<std::string, SettingField> kFields = {
      {"E01", {"ip", 15}},  {"E02", {"mask", 15}},      {"E03", {"gateway", 15}},
      {"E04", {"port", 5}}, {"E05", {"return-ip", 15}}, {"E06", {"return-port", 5}}};
  return kFields;
}

// A network-settings frame as the netset command line that encodes to exactly it: one setting
// in one line after "@00", or the four of `all` in four lines.
std::optional<std::vector<std::string>> ReadNetworkSettings(const Options& options,
                                                            const std::string& frame) {
  // rfind with position 0 looks only at the start, which makes it a prefix test.
  if (frame.rfind("@00", 0) != 0) return std::nullopt;
  std::vector<std::string> names;
  std::vector<std::string> values;
  // In "@00E0408000" the letters at 3 are E04, so the value is the five characters from 6,
  // "08000". Anything between a value and its line end is skipped here and left to the comparison
  // below.
  for (std::size_t at = 3; at < frame.size();) {
    const auto field = SettingFields().find(frame.substr(at, 3));
    if (field == SettingFields().end()) return std::nullopt;
    names.emplace_back(field->second.name);
    values.push_back(frame.substr(at + 3, field->second.width));
    const std::size_t next = frame.find(kLineEnd, at);
    at = next == std::string::npos ? frame.size() : next + 2;
  }
  std::vector<std::string> command = {"netset"};
  // The order counts: these are the lines E01, E02, E04, E03, and their values are passed on to
  // `all` in that same order.
  if (names == std::vector<std::string>{"ip", "mask", "port", "gateway"}) {
    command.emplace_back("all");
  } else if (names.size() == 1) {
    command.push_back(names.front());
  } else {
    return std::nullopt;
  }
  command.insert(command.end(), values.begin(), values.end());
  // The parsing above is loose; this makes it exact. A value cut short, stray characters or a
  // different ending encode to something else, or to nothing, and the frame is turned down.
  if (Encoded(options, command) != frame) return std::nullopt;
  // Drops the leading "netset", which ExplainOther puts back before it encodes the command again.
  return std::vector<std::string>(command.begin() + 1, command.end());
}

// The frames the library's analysis has no row for: told by what encodes to them.
bool ExplainOther(const Options& options, const std::string& frame) {
  ClsData data;
  std::vector<std::string> command;
  if (const auto query = ReadQuery(options, frame)) {
    command = {"query", *query};
    Print("result    ", "NoError");
    Print("mode      ", *query + " query");
  } else if (auto settings = ReadNetworkSettings(options, frame)) {
    command = {"netset"};
    command.insert(command.end(), settings->begin(), settings->end());
    Print("result    ", "NoError");
    Print("mode      ", "network setting");
    Print("setting   ", settings->front());
  } else {
    return false;
  }
  // The same command and options have already encoded to this frame, so here only the comment is
  // wanted.
  Print("comment   ", BuildRequest(CommandLine(options, command), data).comment);
  return true;
}

}  // namespace

int RunAnalyze(const Invocation& inv) {
  if (inv.args.size() != 1) throw UsageError("usage: tessaran analyze FRAME");
  const std::string frame = Unescape(inv.args[0]);
  if (ExplainOther(inv.options, WithoutLineEnd(frame))) return kAccepted;
  ClsData data;
  // Must come before the analysis, which is handed data.protcol() as the options leave it.
  ApplyOptions(inv.options, data);
  ClsData::CmdSetting setting;
  std::string comment;
  const ClsData::ErrorCode rc = data.AnalyzeSendCommand(frame, setting, comment, data.protcol());
  Print("result    ", std::string(ToString(rc)));
  if (rc != ClsData::NoError) {
    // A refused frame prints no setting, only the result and whatever comment the analysis gave.
    if (!comment.empty()) Print("comment   ", comment);
    return kRefused;
  }
  PrintSetting(setting);
  Print("comment   ", comment);
  return kAccepted;
}

}  // namespace Tessaran::Cli
