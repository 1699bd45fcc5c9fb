/*
 * Turns the words of a command line into an Invocation and refuses options that do not fit the
 * command. One table describes each option: its names, whether it takes a value, its group and the
 * function that stores it. ParseCommandLine finds rows by name, applies them and records which
 * were given; CheckOptionsApply needs that record to compare the groups with the command, then
 * checks combinations. Values are checked while parsing, except the port range, which waits for
 * CheckPort because it depends on the command. Errors leave as UsageError.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "channels.h"
#include "request.h"
#include "simulator/bus.h"

namespace Tessaran::Cli {
namespace {

// What an option belongs to decides the commands it applies to.
enum class Group {
  // Accepted with each command; for demo these are the only options accepted.
  Always,
  Connection,
  // --serial, --baud and --to. Kept apart from Connection because simulate takes a host and port
  // but none of these.
  Line,
  Frame,
  Output,
  Simulator,
  Station,  // named controllers
  Timing,   // every command that talks to a controller
  Batch,    // run and recipe
  Watch,
};

// apply gets an empty string when takesValue is false. Names carry their dashes, as Find compares
// them with the typed word.
struct OptionRow {
  std::string name;       // "--port"
  std::string shortName;  // "-p", or empty
  bool takesValue;
  Group group;
  std::function<void(Options&, const std::string&)> apply;
};

// A single number or "all" is the channel; a list or a label is resolved per controller
// (channels.h), its numbers checked here already.
void ApplyChannels(Options& o, const std::string& text) {
  o.channels = text;
  if (text == "all") {
    o.channel = ClsData::ChAll;
  } else if (WholeNumber(text)) {
    // Typed channels count from 1, stored ones from 0: "3" is kept as 2.
    o.channel = ParseNumber(text, 1, 8, "channel") - 1;
  } else {
    CheckChannelList(text);
    // channel can hold one number only, so for a list or label it gets Ch1 and the text in
    // channels carries the real choice.
    o.channel = ClsData::Ch1;
  }
}

// Milliseconds, or seconds with "s" ("1.5s"), from 1 ms to an hour.
std::chrono::milliseconds ParseDuration(const std::string& text, const std::string& what) {
  // "500ms" ends in s too, so the letter before it decides: 1.5s loses one character and becomes
  // 1500, 500ms loses two and stays 500, a bare 500 loses none.
  const bool seconds = text.size() > 1 && text.back() == 's' && text[text.size() - 2] != 'm';
  const std::string number = text.substr(0, text.size() - (seconds                ? 1
                                                           : text.ends_with("ms") ? 2
                                                                                  : 0));
  std::size_t used = 0;
  double value = -1;
  try {
    value = std::stod(number, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  const double ms = seconds ? value * 1000 : value;
  // stod stops at the first character it cannot use, so "5x" leaves used at 1 of 2 and is refused.
  // The range test is written as a negation because NaN, which stod accepts as "nan", fails both
  // comparisons.
  if (number.empty() || used != number.size() || !(ms >= 1 && ms <= 3600000)) {
    throw UsageError(what + " must be from 1 ms to 3600 s (such as 500 or 1.5s), not '" + text +
                     "'");
  }
  return std::chrono::milliseconds(static_cast<int64_t>(ms));
}

int32_t ParseSeries(const std::string& text) {
  const auto series = ParseSeriesName(text);
  if (!series) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    throw UsageError("unknown series '" + lower + "' (pd3, psb3, pscc, pfbr)");
  }
  return *series;
}

int32_t ParseUnit(const std::string& text) {
  if (text == "10") return ClsData::_10bit;
  if (text == "8") return ClsData::_8bit;
  throw UsageError("unit must be 8 or 10, not '" + text + "'");
}

std::vector<int32_t> ParseIdList(const std::string& text) {
  const auto ids = Simulator::ParseIds(text);
  if (!ids) {
    throw UsageError("ids must be IDs separated by commas, such as 1,2,5, not '" + text + "'");
  }
  std::set<int> seen;
  for (const int id : *ids) {
    ParseNumber(std::to_string(id), 0, 99, "each id");
    // insert reports false for a value already present, so 1,2,1 fails at the third item.
    if (!seen.insert(id).second) {
      throw UsageError("id " + std::to_string(id) + " appears twice in --ids");
    }
  }
  return {ids->begin(), ids->end()};
}

// --to takes the place of the link options, and of --eia485 --id when it names an ID.
void ApplyAddressOption(Invocation& inv) {
  for (const char* other : {"--host", "--port", "--serial", "--baud"}) {
    if (inv.Given(other)) throw UsageError(std::string("--to takes the place of ") + other);
  }
  const AddressParse parsed = ParseAddress(inv.options.to);
  if (!parsed) throw UsageError("address '" + inv.options.to + "': " + parsed.problem);
  const Address& a = *parsed.address;
  for (const char* other : {"--id", "--eia485"}) {
    // Only an address with #ID clashes here; one without it leaves --eia485 and --id to say the
    // frame form.
    if (a.id && inv.Given(other)) {
      throw UsageError(std::string("--to ...#ID takes the place of ") + other);
    }
  }
  if (a.kind == Address::Kind::Tcp) {
    inv.options.host = a.host;
    inv.options.port = a.port;
  } else {
    inv.options.line = a.serial;
  }
  if (a.id) {
    inv.options.eia485 = true;
    inv.options.id = *a.id;
  }
}

// A setter for an int32_t field from a bounded number.
auto Number(int32_t Options::*field, int32_t lo, int32_t hi, const char* what) {
  // The lambda copies the pointer in what, not its text, so what has to outlive the table; string
  // literals do. A bad number throws before the field is changed.
  return [=](Options& o, const std::string& v) { o.*field = ParseNumber(v, lo, hi, what); };
}

// The text argument is ignored. value lets an option switch something off, as --no-checksum stores
// false in checksum.
auto Flag(bool Options::*field, bool value) {
  return [=](Options& o, const std::string&) { o.*field = value; };
}

// Built once and left unchanged, so the row pointers that Find returns stay valid. Each name has
// to be unique here, as Find takes the first match.
const std::vector<OptionRow>& Table() {
  static const std::vector<OptionRow> kTable = {
      {"--host", "-H", true, Group::Connection,
       [](Options& o, const std::string& v) {
         if (v.empty()) throw UsageError("host must not be empty");
         // An IPv6 address may come in brackets, as in an address for --to.
         const bool bracketed = v.size() > 2 && v.front() == '[' && v.back() == ']';
         // "[::1]" becomes "::1"; "[]" is too short and stays as typed.
         o.host = bracketed ? v.substr(1, v.size() - 2) : v;
       }},
      // The range depends on the command: CheckPort.
      {"--port", "-p", true, Group::Connection,
       Number(&Options::port, INT32_MIN, INT32_MAX, "port")},
      {"--channel", "-c", true, Group::Frame, ApplyChannels},
      {"--series", "", true, Group::Frame,
       [](Options& o, const std::string& v) { o.series = ParseSeries(v); }},
      {"--eia485", "", false, Group::Frame, Flag(&Options::eia485, true)},
      {"--id", "", true, Group::Frame, Number(&Options::id, 0, 99, "id")},
      {"--no-checksum", "", false, Group::Frame, Flag(&Options::checksum, false)},
      {"--unit", "", true, Group::Frame,
       [](Options& o, const std::string& v) { o.unit = ParseUnit(v); }},
      {"--quiet", "-q", false, Group::Output, Flag(&Options::quiet, true)},
      {"--delay", "", true, Group::Simulator, Number(&Options::delayMs, 0, 60000, "delay")},
      {"--drop-every", "", true, Group::Simulator,
       Number(&Options::dropEvery, 1, 1000000, "drop-every")},
      {"--split", "", true, Group::Simulator, Number(&Options::splitPieces, 1, 64, "split")},
      {"--split-pause", "", true, Group::Simulator,
       Number(&Options::splitPauseMs, 0, 60000, "split-pause")},
      {"--close-after", "", true, Group::Simulator,
       Number(&Options::closeAfter, 1, 1000000, "close-after")},
      {"--garbage", "", true, Group::Simulator,
       [](Options& o, const std::string& v) {
         if (v != "before" && v != "instead") throw UsageError("garbage must be before or instead");
         o.garbage = v;
       }},
      {"--idle-timeout", "", true, Group::Simulator,
       Number(&Options::idleTimeoutS, 0, 86400, "idle-timeout")},
      {"--pty", "", false, Group::Simulator, Flag(&Options::pty, true)},
      {"--link", "", true, Group::Simulator,
       [](Options& o, const std::string& v) {
         if (v.empty()) throw UsageError("link path must not be empty");
         o.link = v;
       }},
      {"--ids", "", true, Group::Simulator,
       [](Options& o, const std::string& v) { o.ids = ParseIdList(v); }},
      {"--serial", "", true, Group::Line,
       [](Options& o, const std::string& v) {
         if (v.empty()) throw UsageError("serial device path must not be empty");
         o.line.device = v;
       }},
      {"--baud", "", true, Group::Line,
       [](Options& o, const std::string& v) {
         const auto baud = static_cast<unsigned>(ParseNumber(v, 1, 4000000, "baud"));
         if (!IsSupportedBaud(baud)) throw UsageError("baud " + v + " is no standard rate");
         o.line.baud = baud;
       }},
      {"--to", "", true, Group::Line, [](Options& o, const std::string& v) { o.to = v; }},
      {"--station", "", true, Group::Station,
       [](Options& o, const std::string& v) {
         if (v.empty()) throw UsageError("station file must not be empty");
         o.station = v;
       }},
      {"--controller", "-C", true, Group::Station,
       [](Options& o, const std::string& v) {
         // Names are added, not replaced: -C a,b -C c gives three, where a repeated --host keeps
         // only the last value.
         for (std::string& name : SplitList(v, "controller list")) {
           o.controllers.push_back(std::move(name));
         }
       }},
      {"--all-controllers", "-A", false, Group::Station, Flag(&Options::allControllers, true)},
      {"--json", "", false, Group::Output, Flag(&Options::json, true)},
      {"--timeout", "-t", true, Group::Timing,
       [](Options& o, const std::string& v) { o.replyTimeout = ParseDuration(v, "timeout"); }},
      {"--connect-timeout", "", true, Group::Timing,
       [](Options& o, const std::string& v) {
         o.connectTimeout = ParseDuration(v, "connect-timeout");
       }},
      {"--retries", "", true, Group::Timing,
       [](Options& o, const std::string& v) { o.writes = ParseNumber(v, 0, 9, "retries") + 1; }},
      {"--keep-going", "-k", false, Group::Batch, Flag(&Options::keepGoing, true)},
      {"--interval", "", true, Group::Watch,
       [](Options& o, const std::string& v) {
         o.intervalMs = static_cast<int32_t>(ParseDuration(v, "interval").count());
       }},
      {"--count", "", true, Group::Watch, Number(&Options::count, 1, 1000000, "count")},
      {"--help", "-h", false, Group::Always, Flag(&Options::help, true)},
      {"--version", "", false, Group::Always, Flag(&Options::version, true)},
  };
  return kTable;
}

const OptionRow* Find(const std::string& arg) {
  for (const OptionRow& row : Table()) {
    // The test for an empty shortName keeps an empty arg from matching a row without one.
    if (arg == row.name || (!row.shortName.empty() && arg == row.shortName)) return &row;
  }
  return nullptr;
}

// The frame options a controller command's frame has no field for.
bool FrameHasNoPlaceFor(const std::string& command, const OptionRow& row) {
  static const std::set<std::string> kNoChannel = {"overcurrent", "init", "netset"};
  if (row.name == "--channel") return kNoChannel.count(command) != 0;
  // The unit sizes the level that set sends and that the knob and command queries read.
  return row.name == "--unit" && command != "set" && command != "query";
}

// Decides by command, and the order of the tests matters, since later lines count on the commands
// handled above them. The last line is reached only by names not treated before; they get every
// group but Simulator, Batch and Watch, less the options their frame has no field for.
bool Uses(const std::string& command, const OptionRow& row) {
  const Group g = row.group;
  if (g == Group::Always) return true;
  if (command == "demo") return false;
  if (command == "station" || command == "complete") return g == Group::Station;
  if (command == "recipe") {
    return g == Group::Station || g == Group::Timing || g == Group::Batch || g == Group::Output;
  }
  if (command == "run") return g != Group::Simulator && g != Group::Watch;
  if (command == "watch") {
    return g != Group::Simulator && g != Group::Batch && row.name != "--quiet";
  }
  if (g == Group::Batch || g == Group::Watch) return false;
  if (command == "analyze") {
    return row.name == "--series" || row.name == "--eia485" || row.name == "--no-checksum";
  }
  const bool talks = g == Group::Station || g == Group::Timing || row.name == "--json";
  // --quiet passes but --json does not, because talks counts --json along with the station and
  // timing options.
  if (command == "simulate") return row.name != "--channel" && g != Group::Line && !talks;
  if (row.group == Group::Simulator) return false;
  if (command == "encode") return row.group == Group::Frame;
  return !FrameHasNoPlaceFor(command, row);  // the commands that talk to a controller
}

// Simulator options that contradict each other or the simulated bus.
void CheckSimulatorOptions(const Invocation& inv) {
  const Options& o = inv.options;
  if (inv.Given("--split-pause") && !inv.Given("--split")) {
    throw UsageError("--split-pause needs --split");
  }
  if (inv.Given("--link") && !o.pty) throw UsageError("--link needs --pty");
  for (const char* other : {"--port", "--host", "--idle-timeout"}) {
    if (o.pty && inv.Given(other)) {
      throw UsageError(std::string("--pty serves a pseudo-terminal; ") + other + " does not apply");
    }
  }
  if (o.ids.size() > 1 && o.series == ClsData::PowerSeriesPFBR) {
    throw UsageError("--series pfbr cannot share a bus (its frames carry no controller ID)");
  }
}

// The frame options that the chosen series or link has no use for.
void CheckFrameOptions(const Invocation& inv) {
  const Options& o = inv.options;
  const bool pfbr = o.series == ClsData::PowerSeriesPFBR;
  // An address with #ID sets eia485 without marking --id as given, so this looks only at an ID
  // typed as an option.
  if (inv.Given("--id") && !o.eia485) throw UsageError("--id needs --eia485");
  if (inv.Given("--id") && pfbr) {
    throw UsageError("--id does not apply to --series pfbr (its frames carry no controller ID)");
  }
  if (inv.Given("--baud") && !inv.Given("--serial")) throw UsageError("--baud needs --serial");
  if (inv.Given("--unit") && !pfbr) throw UsageError("--unit applies only to --series pfbr");
  // --channel 1 passes, naming the one channel there is.
  if (inv.Given("--channel") && pfbr && o.channel != ClsData::Ch1) {
    throw UsageError("--series pfbr has one channel; --channel does not apply");
  }
}

}  // namespace

// Accepts a whole text only: "12" and "-3" give numbers, while "12x", "" and a value beyond
// int32_t give nullopt.
std::optional<int32_t> WholeNumber(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars reads a minus sign but no plus, so the plus is stepped over.
  if (begin != end && *begin == '+') ++begin;
  int32_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || begin == end) return std::nullopt;
  return value;
}

std::vector<std::string> SplitList(const std::string& text, const std::string& what) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(',', begin), text.size());
    // Catches "", ",a", "a,,b" and also "a,": there begin moves to the end of the text, which then
    // equals end.
    if (end == begin) throw UsageError(what + " '" + text + "' has an empty item");
    items.push_back(text.substr(begin, end - begin));
    if (end == text.size()) return items;
    begin = end + 1;
  }
}

int32_t ParseNumber(const std::string& text, int32_t lo, int32_t hi, const std::string& what) {
  const auto value = WholeNumber(text);
  if (!value) throw UsageError(what + " must be a number, not '" + text + "'");
  if (*value < lo || *value > hi) {
    throw UsageError(what + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                     ", not " + std::to_string(*value));
  }
  return *value;
}

// The table lets --port hold any int32_t, so this has to run before the port is narrowed to 16
// bits.
void CheckPort(const Invocation& inv, bool listens) {
  const int32_t port = inv.options.port;
  if (port >= (listens ? 0 : 1) && port <= 65535) return;
  throw UsageError(std::string("port must be from ") + (listens ? "0 (a free port)" : "1") +
                   " to 65535, not " + std::to_string(port));
}

Invocation ParseCommandLine(const std::vector<std::string>& argv) {
  Invocation inv;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string arg = argv[i];
    const OptionRow* row = nullptr;
    std::string value;
    bool inlineValue = false;
    // Only the first -- is dropped here; a later one is an argument like any other word.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" and negative numbers are no options: "run -" and "set -5" keep them as arguments.
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && !WholeNumber(arg)) {
      // Only long options take a value after =, split at the first one, so
      // "--to=serial:/dev/ttyUSB0?baud=9600" keeps baud=9600 in the value; "-p=1" is looked up
      // whole and is unknown.
      if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        inlineValue = true;
      }
      row = Find(arg);
      if (row == nullptr) throw UsageError("unknown option '" + arg + "'");
    }
    // The first word that is no option is the command, wherever it stands; later ones are its
    // arguments.
    if (row == nullptr) {
      (inv.command.empty() ? inv.command : inv.args.emplace_back()) = arg;
      continue;
    }
    if (!row->takesValue && inlineValue) throw UsageError("option " + arg + " takes no value");
    if (row->takesValue && !inlineValue) {
      if (i + 1 >= argv.size()) throw UsageError("option " + arg + " needs a value");
      // The next word is taken as it is, even if it starts with a dash, and ++i keeps the loop
      // from reading it again.
      value = argv[++i];
    }
    row->apply(inv.options, value);
    // Stored under the long name, so Given("--port") also holds for -p. apply comes first and may
    // throw, so a refused value is not recorded.
    inv.given.insert(row->name);
  }
  // Waits for the loop to end, as the link options it conflicts with may follow --to.
  if (inv.Given("--to")) ApplyAddressOption(inv);
  return inv;
}

void CheckOptionsApply(const Invocation& inv, const std::string& command) {
  for (const std::string& name : inv.given) {
    const OptionRow* row = Find(name);
    if (row == nullptr) continue;
    // encode takes the frame options of the command it encodes.
    const bool encoded = command == "encode" && !inv.args.empty();
    const std::string* refusing = nullptr;
    if (!Uses(command, *row)) refusing = &command;
    // In "encode init -c 2" encode accepts --channel, but init has no field for it, so the message
    // names init.
    if (refusing == nullptr && encoded && FrameHasNoPlaceFor(inv.args[0], *row)) {
      refusing = &inv.args[0];
    }
    if (refusing != nullptr) {
      throw UsageError("option " + name + " does not apply to " + *refusing);
    }
  }
  CheckFrameOptions(inv);
  if (command == "simulate") CheckSimulatorOptions(inv);
}

std::string SeriesName(int32_t series) {
  return SeriesNameOf(series);
}

std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  for (const OptionRow& row : Table()) {
    // A row with a short name gives two entries, such as "--port VALUE" and "-p VALUE"; flags give
    // the bare name.
    for (const std::string& name : {row.name, row.shortName}) {
      if (!name.empty()) names.push_back(name + (row.takesValue ? " VALUE" : ""));
    }
  }
  return names;
}

bool OptionTakesValue(const std::string& name) {
  const OptionRow* row = Find(name);
  return row != nullptr && row->takesValue;
}

// Takes the long or the short name; an unknown one gives false.
bool IsBatchOnlyOption(const std::string& name) {
  const OptionRow* row = Find(name);
  return row != nullptr && row->group == Group::Batch;
}

// Hands the frame options to data. Only the single channel number goes over: for a list or label
// that is the Ch1 set by ApplyChannels.
void ApplyOptions(const Options& options, ClsData& data) {
  data.setPowerSeries(options.series);
  data.setProtcol(options.eia485 ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp);
  data.setIdSetting(options.id);
  data.setSumCheckEnable(options.checksum);
  data.setUnit(options.unit);
  data.setChannel(options.channel);
}

}  // namespace Tessaran::Cli
