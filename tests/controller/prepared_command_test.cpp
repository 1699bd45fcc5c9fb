// The host API's command holds no ClsData, yet it must put the same bytes on the wire and read
// every reply line as the classic API does. The classic record is the oracle here: for each
// command of each series and link form, the frame and comment, and the outcome of accepted,
// refused, malformed and other commands' reply lines.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/oracle.h"
#include "tessaran/controller/internal/command.h"
#include "tessaran/util/internal/text.h"

namespace {

using Tessaran::ClsData;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;
using Tessaran::controller_internal::Mismatch;
using Tessaran::controller_internal::PreparedCommand;
using Tessaran::controller_internal::Request;
using Kind = Request::Kind;

// A whole record is what the host API used to keep per command.
static_assert(sizeof(PreparedCommand) < sizeof(ClsData));

// The classic record that sends `r`.
void Fill(ClsData& d, const ControllerOptions& o, const Request& r) {
  d.setPowerSeries(o.series);
  d.setProtcol(o.protocol);
  d.setIdSetting(o.id);
  d.setSumCheckEnable(o.checksum);
  d.setUnit(o.unit);
  if (r.kind == Kind::Command) {
    d.setMode(r.setting.mode);
    d.setChannel(r.setting.channel);
    const auto slot = static_cast<std::size_t>(r.setting.channel);  // all: channel 1's
    Tessaran::SetChannelDimmer(d, slot, r.setting.dimmer);
    Tessaran::SetChannelLightMode(d, slot, r.setting.lightMode);
    Tessaran::SetChannelPower(d, slot, r.setting.powerOnOff);
  } else if (r.kind == Kind::NetworkValue) {
    d.setCommunicationSetting(r.which);
    d.setIpAddressSet(r.value);
    d.setSubNetMask(r.value);
    d.setDefaultGateway(r.value);
    d.setReturnIpAddress(r.value);
    const int port = Tessaran::text::ParseInt32(r.value).value_or(0);
    d.setReceivePortNo(port);
    d.setReturnPortNo(port);
  } else {
    d.setCommunicationSetting(ClsData::IpSubnetGateWay);
    d.setIpAddressSet(r.network.ipAddress);
    d.setSubNetMask(r.network.subnetMask);
    d.setDefaultGateway(r.network.defaultGateway);
    d.setReceivePortNo(r.network.receivePort);
  }
}

std::string WithoutLineEnds(std::string s) {
  std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
  return s;
}

// The classic reading of `line`: the decoders' code, comment and mark; acceptance by the mark,
// and for a PFBR query also by the query reader, which measures what the early "O" does not.
Outcome ClassicOutcome(const ClsData& d, const Request& r, const std::string& line,
                       std::optional<int>& value) {
  Outcome out;
  out.reply = WithoutLineEnds(line);
  std::string rcv = line;
  ClsData::ErrorCode code = ClsData::NoError;
  if (r.kind == Kind::Command) {
    code = d.CheckReceiveCommand(rcv, out.comment, r.setting, d.protcol(), out.decision);
  } else {
    code = d.CheckReceiveCommandComSet(rcv, out.comment);
    const bool ok = code == ClsData::NoError && out.reply.size() > 3 && out.reply[3] == 'O';
    out.decision = ok ? "○" : "×";
  }
  const char letter = out.reply.size() > 3 ? out.reply[3] : '\0';
  if (code != ClsData::NoError) {
    out.error = Tessaran::MakeErrorCode(code);
  } else if (out.decision != "○") {
    out.error = letter == 'N' ? Errc::ControllerRefused : Errc::NotAccepted;
  } else {
    out.accepted = true;
  }
  static constexpr const char* kQueries[] = {"@00QV", "@00QF", "@00V", "@00QS"};
  const int32_t mode = r.setting.mode;
  const bool query = d.powerSeries() == ClsData::PowerSeriesPFBR && r.kind == Kind::Command &&
                     mode >= ClsData::ModeKnobStatus && mode <= ClsData::ModeStatusCheck;
  if (out.accepted && query) {
    std::string data = line;
    const auto q = d.CheckReceiveCommand_settingcheck(
        data, kQueries[mode - ClsData::ModeKnobStatus], d.protcol());
    if (q != ClsData::NoError) {
      out.accepted = false;
      out.error = Tessaran::MakeErrorCode(q);
    } else {
      value = Tessaran::text::ParseInt32(data);
    }
  }
  return out;
}

Request Command(int32_t mode, int32_t channel = 0, int32_t dimmer = 0, int32_t light = 0,
                ClsData::OnOffType power = ClsData::TypeOff) {
  Request r;
  r.setting.mode = mode;
  r.setting.channel = channel;
  r.setting.dimmer = dimmer;
  r.setting.lightMode = light;
  r.setting.powerOnOff = power;
  return r;
}

Request NetworkValue(ClsData::CommunicationSettingType which, std::string value) {
  Request r;
  r.kind = Kind::NetworkValue;
  r.which = which;
  r.value = std::move(value);
  return r;
}

// Every command kind of each series.
std::vector<Request> Commands(bool pfbr, int maxLevel) {
  if (pfbr) {
    return {Command(ClsData::ModeDimmer, 0, maxLevel),
            Command(ClsData::ModeDimmer, 0, 100),
            Command(ClsData::ModePowerOnOff, 0, 0, 0, ClsData::TypeOn),
            Command(ClsData::ModePowerOnOff),
            Command(ClsData::ModeKnobStatus),
            Command(ClsData::ModeCommandStatus),
            Command(ClsData::ModeVersionCheck),
            Command(ClsData::ModeStatusCheck)};
  }
  return {Command(ClsData::ModeDimmer, 0, 100),
          Command(ClsData::ModeDimmer, 7, 255),
          Command(ClsData::ModeLight, 3, 0, ClsData::_600us),
          Command(ClsData::ModeLight, 1, 0, ClsData::_40ms),
          Command(ClsData::ModePowerOnOff, 2, 0, 0, ClsData::TypeOn),
          Command(ClsData::ModePowerOnOff, ClsData::ChAll),
          Command(ClsData::ModeCheckSettingStatus, 4),
          Command(ClsData::ModeCheckOverCurrent),
          Command(ClsData::ModeInitAllChannel)};
}

std::vector<Request> NetworkCommands() {
  Request four;
  four.kind = Kind::Network;
  four.network = {"10.0.0.9", "255.0.0.0", "10.0.0.1", 40002};
  return {NetworkValue(ClsData::IpAddress, "192.168.0.2"),
          NetworkValue(ClsData::SubnetMask, "255.255.255.0"),
          NetworkValue(ClsData::ReceivePort, "40001"),
          NetworkValue(ClsData::DefaultGatWay, "192.168.0.1"),
          NetworkValue(ClsData::ReturnAddress, "192.168.0.16"),
          NetworkValue(ClsData::ReturnPort, "30001"),
          four};
}

// Reply lines of every kind: this command's and others' acceptances (with their data, one with
// a two-byte character), refusals, lines too short, without the pair, with a wrong or a
// lower-case checksum, and for another channel or all channels.
std::vector<std::string> ReplyLines(const std::string& channel, const std::string& pair) {
  static const char* const kBodies[] = {
      "O",     "N01",   "N02",         "N03",         "N07",          "N",
      "O00",   "O11",   "O100,S05,L1", "O255,S10,L0", "O100,S11,L1",  "O123",
      "O1023", "O0255", "O12a",        "X01",         "Oé100,S00,L0", "Né1"};
  std::vector<std::string> lines = {"", "@", "@00", "\r\n"};
  for (const std::string& field : {channel, std::string("00"), std::string("FF")}) {
    for (const char* body : kBodies) {
      for (const std::string& tail : {std::string(), pair}) {
        std::string bare = "@";
        bare.append(field).append(body).append(tail);
        std::string lower = tessaran_test::Sum(bare);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lines.insert(lines.end(), {bare, tessaran_test::Line(bare), bare + "00", bare + lower});
      }
    }
  }
  return lines;
}

struct Form {
  ClsData::PowerType series;
  ClsData::ProtcolType protocol;
  int id;
  bool checksum;
  ClsData::UnitChoice unit;
};

std::string Describe(const Form& f, const Request& r) {
  return "series " + std::to_string(f.series) + " protocol " + std::to_string(f.protocol) + " id " +
         std::to_string(f.id) + " checksum " + std::to_string(f.checksum) + " unit " +
         std::to_string(f.unit) + " kind " + std::to_string(static_cast<int>(r.kind)) + " mode " +
         std::to_string(r.setting.mode) + " channel " + std::to_string(r.setting.channel) +
         " which " + std::to_string(r.which);
}

std::vector<Form> Forms() {
  std::vector<Form> forms;
  for (const auto series : {ClsData::PowerSeriesPD3, ClsData::PowerSeriesPSB3,
                            ClsData::PowerSeriesPSCC, ClsData::PowerSeriesPFBR}) {
    for (const auto& [protocol, id] :
         {std::pair{ClsData::ProtcolTcpIp, 0}, std::pair{ClsData::ProtcolEia485, 7},
          std::pair{ClsData::ProtcolEia485, 42}}) {
      for (const bool checksum : {true, false}) {
        for (const auto unit : {ClsData::_10bit, ClsData::_8bit}) {
          if (series != ClsData::PowerSeriesPFBR && unit != ClsData::_10bit) continue;
          forms.push_back({series, protocol, id, checksum, unit});
        }
      }
    }
  }
  return forms;
}

// Every field of an outcome the reply check fills, and the typed value a query carries.
// Whether the line was accepted.
bool ExpectSameReading(const PreparedCommand& command, const ClsData& record, const Request& r,
                       const std::string& line) {
  SCOPED_TRACE("reply line \"" + line + "\"");
  std::optional<int> value;
  const Outcome want = ClassicOutcome(record, r, line, value);
  Outcome got;
  command.Check(line, got);
  EXPECT_EQ(got.accepted, want.accepted);
  EXPECT_EQ(got.error, want.error);
  EXPECT_EQ(got.reply, want.reply);
  EXPECT_EQ(got.comment, want.comment);
  EXPECT_EQ(got.decision, want.decision);
  // The value is read only from a line the reply core takes as this command's answer: the
  // query reader also takes an "O" of a refusal's length, whose data is then too short.
  if (got.accepted && Tessaran::reply::Classify(command.form(), got.reply) == Mismatch::None) {
    EXPECT_EQ(command.QueryValue(got.reply), value);
  }
  return want.accepted;
}

TEST(PreparedCommand, BuildsAndReadsEveryCommandAsTheClassicRecord) {
  int compared = 0;
  int accepted = 0;
  for (const Form& f : Forms()) {
    ControllerOptions o;
    o.series = f.series;
    o.protocol = f.protocol;
    o.id = f.id;
    o.checksum = f.checksum;
    o.unit = f.unit;
    const bool pfbr = f.series == ClsData::PowerSeriesPFBR;
    std::vector<Request> requests = Commands(pfbr, pfbr && f.unit == ClsData::_10bit ? 1023 : 255);
    for (Request& r : NetworkCommands()) requests.push_back(std::move(r));
    for (const Request& r : requests) {
      SCOPED_TRACE(Describe(f, r));
      ClsData record;
      Fill(record, o, r);
      std::string frame;
      std::string comment;
      const auto code = r.kind == Kind::Command ? record.MakeSendCommand(frame, comment)
                                                : record.MakeSendCommandComSet(frame, comment);
      ASSERT_EQ(code, ClsData::NoError);
      std::shared_ptr<const PreparedCommand> command;
      ASSERT_FALSE(PreparedCommand::Build(o, r, command));
      EXPECT_EQ(command->frame(), frame);
      EXPECT_EQ(command->comment(), comment);
      EXPECT_EQ(command->mode(), r.kind == Kind::Command ? r.setting.mode : ClsData::ModeDimmer);
      const bool perChannel =
          !pfbr && r.kind == Kind::Command && r.setting.mode <= ClsData::ModeCheckSettingStatus;
      const std::string field = !perChannel ? "00"
                                : r.setting.channel == ClsData::ChAll
                                    ? "FF"
                                    : "0" + std::to_string(r.setting.channel);
      const std::string pair = pfbr ? "00" : Tessaran::text::FormatDecimal(f.id, 2);
      for (const std::string& line : ReplyLines(field, pair)) {
        accepted += ExpectSameReading(*command, record, r, line) ? 1 : 0;
        ++compared;
        if (HasFailure()) return;  // one line's differences, not thousands
      }
    }
  }
  // The grid reaches acceptances as well as everything else.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(compared, 50000);
}

}  // namespace
