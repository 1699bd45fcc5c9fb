/*
 * Turns a parsed command line into the frame to send. BuildRequest first applies the options to
 * the ClsData, because the series, unit and channel held there decide which commands, ranges and
 * property index apply. It then refuses commands the series lacks and runs the set-up function
 * found for the command, which checks the arguments and stores mode and values in that same
 * object. The encoder builds the frame from it, and the values stored are copied into the Request
 * for comparison with the reply. Bad input ends in a UsageError, so the caller gets no Request.
 */
#include "request.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <set>

namespace Tessaran::Cli {
namespace {

// The property a command reads: the channel's own, or channel 1's for PFBR and all channels.
std::size_t PropertyIndex(const ClsData& data) {
  const int32_t ch = data.channel();
  // Indexes start at 0, so channel 1 has index 0. A negative channel must be caught here, since
  // the cast below would turn it into a huge index.
  if (data.powerSeries() == ClsData::PowerSeriesPFBR || ch < 0 || ch >= ClsData::kChannels) {
    return 0;
  }
  return static_cast<std::size_t>(ch);
}

// Must run before a set-up function touches inv.args[0], which is read without a check of its own.
void ExpectArgs(const Invocation& inv, std::size_t count, const std::string& usage) {
  if (inv.args.size() != count) throw UsageError("usage: tessaran " + inv.command + " " + usage);
}

// The series' range, as the Controller holds it before anything is sent.
int32_t MaxLevel(const ClsData& data) {
  if (data.powerSeries() != ClsData::PowerSeriesPFBR) return 255;
  // A level of 300 is thus within bounds only for PFBR at 10 bits; with 8 bits, or on another
  // series, the limit is 255.
  return data.unit() == ClsData::_8bit ? 255 : 1023;
}

void SetUpDimmer(const Invocation& inv, ClsData& data) {
  ExpectArgs(inv, 1, "LEVEL");
  data.setMode(ClsData::ModeDimmer);
  std::string what = "level";
  if (data.powerSeries() == ClsData::PowerSeriesPFBR) {
    // The upper bound depends on series and unit, so both go into the name handed to ParseNumber
    // along with it.
    what += data.unit() == ClsData::_8bit ? " (pfbr, 8 bits)" : " (pfbr, 10 bits)";
  }
  // Stored at the index BuildRequest later reads from; both sides must use PropertyIndex, or the
  // Request would report another channel's value as sent.
  SetChannelDimmer(data, PropertyIndex(data), ParseNumber(inv.args[0], 0, MaxLevel(data), what));
}

void SetUpLight(const Invocation& inv, ClsData& data) {
  ExpectArgs(inv, 1, "MODE");
  data.setMode(ClsData::ModeLight);
  SetChannelLightMode(data, PropertyIndex(data), ParseNumber(inv.args[0], 0, 10, "light mode"));
}

void SetUpPower(const Invocation& inv, ClsData& data) {
  ExpectArgs(inv, 1, "on|off");
  const std::string& state = inv.args[0];
  // The match is exact, capitals included. Without this test the choice below would take any other
  // word as off.
  if (state != "on" && state != "off") {
    throw UsageError("power takes on or off, not '" + state + "'");
  }
  data.setMode(ClsData::ModePowerOnOff);
  SetChannelPower(data, PropertyIndex(data), state == "on" ? ClsData::TypeOn : ClsData::TypeOff);
}

void SetUpQuery(const Invocation& inv, ClsData& data, Request& req) {
  ExpectArgs(inv, 1, "knob|command|version|status");
  // Pairs the mode that makes the encoder build the query with the query's bare text, which is
  // kept for the reply check. The two must be changed together.
  static const std::map<std::string, std::pair<ClsData::ModeType, const char*>> kQueries = {
      {"knob", {ClsData::ModeKnobStatus, "@00QV"}},
      {"command", {ClsData::ModeCommandStatus, "@00QF"}},
      {"version", {ClsData::ModeVersionCheck, "@00V"}},
      {"status", {ClsData::ModeStatusCheck, "@00QS"}}};
  const auto it = kQueries.find(inv.args[0]);
  if (it == kQueries.end()) throw UsageError("unknown query '" + inv.args[0] + "'");
  data.setMode(it->second.first);
  req.kind = ReplyKind::Query;
  req.bareQuery = it->second.second;
}

// Four dot-separated numbers from 0 to 255: the controller takes whatever arrives, so a value
// the library would shape into some other address must never be sent.
bool IsAddress(const std::string& text) {
  std::size_t parts = 0;
  std::size_t begin = 0;
  for (;;) {
    // find gives npos after the last dot; min turns that into the end of the text, so the last
    // part is cut out like the others. A trailing dot leaves an empty part, which is refused.
    const std::size_t end = std::min(text.find('.', begin), text.size());
    const std::string part = text.substr(begin, end - begin);
    // The unsigned char parameter matters: isdigit is undefined for the negative values a plain
    // char can hold.
    const bool digits =
        !part.empty() && part.size() <= 3 &&
        std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (!digits || std::stoi(part) > 255 || ++parts > 4) return false;
    if (end == text.size()) return parts == 4;
    begin = end + 1;
  }
}

std::string CheckAddress(const std::string& text, const std::string& what) {
  if (!IsAddress(text)) {
    throw UsageError(what + " must be four numbers from 0 to 255 joined by dots, not '" + text +
                     "'");
  }
  return text;
}

// One value of a network setting: checked under its own name, then stored; returns it as
// stored.
using StoreValue = std::function<std::string(ClsData&, const std::string&)>;

// The returned function copies the setter and the name pointer, not the name's text, so the name
// must outlive it; the table below passes string literals.
StoreValue Address(void (ClsData::*set)(std::string), const char* name) {
  return [=](ClsData& d, const std::string& v) {
    (d.*set)(CheckAddress(v, name));
    // The check sits in the setter's argument, so a bad address throws before anything is stored.
    return v;
  };
}

StoreValue Port(void (ClsData::*set)(int32_t), const char* name) {
  return [=](ClsData& d, const std::string& v) {
    const int32_t port = ParseNumber(v, 1, 65535, name);
    (d.*set)(port);
    // Returns the parsed number written out again, not the text typed, so that the kept value
    // matches the number stored.
    return std::to_string(port);
  };
}

// The length of values is also the number of arguments the setting takes, and their order is the
// order on the command line.
struct NetworkSetting {
  ClsData::CommunicationSettingType type;
  std::vector<StoreValue> values;
};

// For "all" the order must stay IP, MASK, PORT, GATEWAY, as the usage error says. Swapping two
// addresses would pass the checks and store them in the wrong fields.
const std::map<std::string, NetworkSetting>& NetworkSettings() {
  static const std::map<std::string, NetworkSetting> kSettings = {
      {"ip", {ClsData::IpAddress, {Address(&ClsData::setIpAddressSet, "ip")}}},
      {"mask", {ClsData::SubnetMask, {Address(&ClsData::setSubNetMask, "mask")}}},
      {"port", {ClsData::ReceivePort, {Port(&ClsData::setReceivePortNo, "port")}}},
      {"gateway", {ClsData::DefaultGatWay, {Address(&ClsData::setDefaultGateway, "gateway")}}},
      {"return-ip", {ClsData::ReturnAddress, {Address(&ClsData::setReturnIpAddress, "return-ip")}}},
      {"return-port", {ClsData::ReturnPort, {Port(&ClsData::setReturnPortNo, "return-port")}}},
      {"all",
       {ClsData::IpSubnetGateWay,
        {Address(&ClsData::setIpAddressSet, "ip"), Address(&ClsData::setSubNetMask, "mask"),
         Port(&ClsData::setReceivePortNo, "port"),
         Address(&ClsData::setDefaultGateway, "gateway")}}},
  };
  return kSettings;
}

void SetUpNetwork(const Invocation& inv, ClsData& data, Request& req) {
  if (inv.args.empty()) {
    throw UsageError(
        "usage: tessaran netset ip|mask|port|gateway|return-ip|return-port|all VALUE...");
  }
  const std::string& what = inv.args[0];
  req.kind = ReplyKind::NetworkSetting;
  const auto it = NetworkSettings().find(what);
  if (it == NetworkSettings().end()) throw UsageError("unknown network setting '" + what + "'");
  const std::vector<StoreValue>& values = it->second.values;
  // The extra one is the setting's own name: "netset all" needs five arguments, "netset ip" two.
  if (inv.args.size() != values.size() + 1) {
    throw UsageError("netset " + what + " takes " + std::to_string(values.size()) +
                     (values.size() == 1 ? " value" : " values: IP MASK PORT GATEWAY"));
  }
  // A bad value throws with the earlier ones already stored in data, but before a frame is built
  // from them.
  for (std::size_t i = 0; i < values.size(); ++i) {
    req.values.push_back(values[i](data, inv.args[i + 1]));
  }
  data.setCommunicationSetting(it->second.type);
  req.setting = it->second.type;
}

void SetUpNoArgs(const Invocation& inv, ClsData& data, ClsData::ModeType mode) {
  ExpectArgs(inv, 0, "");
  data.setMode(mode);
}

// Commands the series has no frame for would go out as an empty command.
void CheckSeriesHas(const std::string& command, int32_t series) {
  const bool pfbr = series == ClsData::PowerSeriesPFBR;
  // A name that is no controller command passes here, so that the lookup in BuildRequest can
  // report it as unknown rather than blame the series.
  if (!IsControllerCommand(command) || SeriesHasCommand(command, series)) return;
  throw UsageError("the " + SeriesName(series) + " series has no '" + command + "' command" +
                   (pfbr ? "" : " (it needs --series pfbr)"));
}

}  // namespace

// PFBR is checked against a list of what it has, the others against a list of what they lack. An
// unknown name therefore gives false for PFBR and true for the rest; ask IsControllerCommand first
// where that matters.
bool SeriesHasCommand(const std::string& command, int32_t series) {
  static const std::set<std::string> kPfbrOnly = {"query"};
  static const std::set<std::string> kPfbrHas = {"set", "power", "query", "netset"};
  const bool pfbr = series == ClsData::PowerSeriesPFBR;
  return pfbr ? kPfbrHas.count(command) != 0 : kPfbrOnly.count(command) == 0;
}

bool IsControllerCommand(const std::string& command) {
  static const std::set<std::string> kCommands = {"set",         "light", "power", "status",
                                                  "overcurrent", "init",  "query", "netset"};
  return kCommands.count(command) != 0;
}

Request BuildRequest(const Invocation& inv, ClsData& data) {
  ApplyOptions(inv.options, data);
  CheckSeriesHas(inv.command, data.powerSeries());
  Request req;
  const std::string& cmd = inv.command;
  using SetUp = std::function<void(const Invocation&, ClsData&, Request&)>;
  // Makes a set-up function for commands without arguments. The mode is captured by value because
  // it is used after this call has returned.
  const auto plain = [](ClsData::ModeType mode) {
    return [mode](const Invocation& i, ClsData& d, Request&) { SetUpNoArgs(i, d, mode); };
  };
  // Holds the same eight names as IsControllerCommand. A command added here alone would skip the
  // series check.
  const std::map<std::string, SetUp> kCommands = {
      {"set", [](const Invocation& i, ClsData& d, Request&) { SetUpDimmer(i, d); }},
      {"light", [](const Invocation& i, ClsData& d, Request&) { SetUpLight(i, d); }},
      {"power", [](const Invocation& i, ClsData& d, Request&) { SetUpPower(i, d); }},
      {"status", plain(ClsData::ModeCheckSettingStatus)},
      {"overcurrent", plain(ClsData::ModeCheckOverCurrent)},
      {"init", plain(ClsData::ModeInitAllChannel)},
      {"query", SetUpQuery},
      {"netset", SetUpNetwork},
  };
  const auto it = kCommands.find(cmd);
  if (it == kCommands.end()) throw UsageError("unknown command '" + cmd + "'");
  it->second(inv, data, req);

  // The kind was set by the set-up function just run, and picks the encoder: network settings have
  // their own.
  const ClsData::ErrorCode rc = req.kind == ReplyKind::NetworkSetting
                                    ? data.MakeSendCommandComSet(req.frame, req.comment)
                                    : data.MakeSendCommand(req.frame, req.comment);
  if (rc != ClsData::NoError) throw UsageError(cmd + " cannot address all channels");
  const std::size_t index = PropertyIndex(data);
  // ChannelValues replaces the whole struct, so mode and channel have to be filled in after it.
  req.sent = ChannelValues(data, index);
  req.sent.mode = data.mode();
  req.sent.channel = data.channel();
  return req;
}

}  // namespace Tessaran::Cli
