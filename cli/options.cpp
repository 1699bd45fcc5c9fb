#include "options.h"

#include <functional>
#include <map>

#include "tessaran/util/internal/text.h"

namespace Tessaran::Cli {
namespace {

int32_t ParseChannel(const std::string& text) {
  if (text == "all") return ClsData::ChAll;
  return ParseNumber(text, 1, 8, "channel") - 1;
}

int32_t ParseSeries(const std::string& text) {
  static const std::map<std::string, int32_t> kSeries = {{"pd3", ClsData::PowerSeriesPD3},
                                                         {"psb3", ClsData::PowerSeriesPSB3},
                                                         {"pscc", ClsData::PowerSeriesPSCC},
                                                         {"pfbr", ClsData::PowerSeriesPFBR}};
  const auto it = kSeries.find(text);
  if (it == kSeries.end()) {
    throw UsageError("unknown series '" + text + "' (pd3, psb3, pscc, pfbr)");
  }
  return it->second;
}

int32_t ParseUnit(const std::string& text) {
  if (text == "10") return ClsData::_10bit;
  if (text == "8") return ClsData::_8bit;
  throw UsageError("unit must be 8 or 10, not '" + text + "'");
}

using ValueOption = std::function<void(Invocation&, const std::string&)>;
using FlagOption = std::function<void(Invocation&)>;

const std::map<std::string, ValueOption>& ValueOptions() {
  static const std::map<std::string, ValueOption> kOptions = {
      {"--host",
       [](Invocation& inv, const std::string& v) {
         if (v.empty()) throw UsageError("host must not be empty");
         inv.options.host = v;
       }},
      {"--port",
       [](Invocation& inv, const std::string& v) {
         inv.options.port = ParseNumber(v, 0, 65535, "port");  // 0 only for simulate
         inv.portGiven = true;
       }},
      {"--channel",
       [](Invocation& inv, const std::string& v) { inv.options.channel = ParseChannel(v); }},
      {"--series",
       [](Invocation& inv, const std::string& v) { inv.options.series = ParseSeries(v); }},
      {"--id",
       [](Invocation& inv, const std::string& v) { inv.options.id = ParseNumber(v, 0, 99, "id"); }},
      {"--unit", [](Invocation& inv, const std::string& v) { inv.options.unit = ParseUnit(v); }},
      {"--delay",
       [](Invocation& inv, const std::string& v) {
         inv.options.delayMs = ParseNumber(v, 0, 60000, "delay");
       }},
      {"--drop-every",
       [](Invocation& inv, const std::string& v) {
         inv.options.dropEvery = ParseNumber(v, 0, 1000000, "drop-every");
       }},
      {"--split",
       [](Invocation& inv, const std::string& v) {
         inv.options.splitPieces = ParseNumber(v, 0, 64, "split");
       }},
      {"--split-pause",
       [](Invocation& inv, const std::string& v) {
         inv.options.splitPauseMs = ParseNumber(v, 0, 60000, "split-pause");
       }},
      {"--close-after",
       [](Invocation& inv, const std::string& v) {
         inv.options.closeAfter = ParseNumber(v, 0, 1000000, "close-after");
       }},
      {"--garbage",
       [](Invocation& inv, const std::string& v) {
         if (v != "before" && v != "instead") throw UsageError("garbage must be before or instead");
         inv.options.garbage = v;
       }},
  };
  return kOptions;
}

const std::map<std::string, FlagOption>& FlagOptions() {
  static const std::map<std::string, FlagOption> kFlags = {
      {"--eia485", [](Invocation& inv) { inv.options.eia485 = true; }},
      {"--no-checksum", [](Invocation& inv) { inv.options.checksum = false; }},
      {"--quiet", [](Invocation& inv) { inv.options.quiet = true; }},
      {"--help", [](Invocation& inv) { inv.options.help = true; }},
      {"-h", [](Invocation& inv) { inv.options.help = true; }},
  };
  return kFlags;
}

}  // namespace

int32_t ParseNumber(const std::string& text, int32_t lo, int32_t hi, const std::string& what) {
  const auto value = text::ParseInt32(text);
  if (!value) throw UsageError(what + " must be a number, not '" + text + "'");
  if (*value < lo || *value > hi) {
    throw UsageError(what + " must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                     ", not " + std::to_string(*value));
  }
  return *value;
}

Invocation ParseCommandLine(const std::vector<std::string>& argv) {
  Invocation inv;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    if (arg.rfind("--", 0) == 0) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        inlineValue = true;
      }
    }
    if (const auto flag = FlagOptions().find(arg); flag != FlagOptions().end()) {
      if (inlineValue) throw UsageError("option " + arg + " takes no value");
      flag->second(inv);
    } else if (const auto opt = ValueOptions().find(arg); opt != ValueOptions().end()) {
      if (!inlineValue) {
        if (i + 1 >= argv.size()) throw UsageError("option " + arg + " needs a value");
        value = argv[++i];
      }
      opt->second(inv, value);
    } else if (arg.size() > 1 && arg[0] == '-' && !text::ParseInt32(arg)) {
      throw UsageError("unknown option '" + arg + "'");
    } else if (inv.command.empty()) {
      inv.command = arg;
    } else {
      inv.args.push_back(arg);
    }
  }
  return inv;
}

void ApplyOptions(const Options& options, ClsData& data) {
  data.setPowerSeries(options.series);
  data.setProtcol(options.eia485 ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp);
  data.setIdSetting(options.id);
  data.setSumCheckEnable(options.checksum);
  data.setUnit(options.unit);
  data.setChannel(options.channel);
}

}  // namespace Tessaran::Cli
