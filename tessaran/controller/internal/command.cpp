#include "tessaran/controller/internal/command.h"

#include <algorithm>

#include "tessaran/controller/internal/network_check.h"
#include "tessaran/protocol/channel_values.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::controller_internal {
namespace {

constexpr std::size_t kRefusal = 5;  // channel field, letter, error number
constexpr std::size_t kHeader = 4;   // "@", channel field, answer letter

bool Pfbr(const ControllerOptions& o) {
  return o.series == ClsData::PowerSeriesPFBR;
}
bool Eia485(const ControllerOptions& o) {
  return o.protocol == ClsData::ProtcolEia485;
}

int MaxLevel(const ControllerOptions& o) {
  return Pfbr(o) && o.unit == ClsData::_10bit ? 1023 : 255;
}

bool Supported(const ControllerOptions& o, int32_t mode) {
  static constexpr int32_t kPd3[] = {ClsData::ModeDimmer,           ClsData::ModeLight,
                                     ClsData::ModePowerOnOff,       ClsData::ModeCheckSettingStatus,
                                     ClsData::ModeCheckOverCurrent, ClsData::ModeInitAllChannel};
  static constexpr int32_t kPfbr[] = {ClsData::ModeDimmer,       ClsData::ModePowerOnOff,
                                      ClsData::ModeKnobStatus,   ClsData::ModeCommandStatus,
                                      ClsData::ModeVersionCheck, ClsData::ModeStatusCheck};
  if (Pfbr(o)) return std::ranges::find(kPfbr, mode) != std::end(kPfbr);
  return std::ranges::find(kPd3, mode) != std::end(kPd3);
}

// The classic code for "all channels" where a mode refuses it, else the host API's own.
std::error_code AllChannelsError(int32_t mode) {
  if (mode == ClsData::ModeLight) return Errc::InvalidChFlash;
  if (mode == ClsData::ModeCheckSettingStatus) return Errc::InvalidChCheckStatus;
  return Errc::InvalidChDimmer;
}

bool PerChannel(int32_t mode) {
  return mode == ClsData::ModeDimmer || mode == ClsData::ModeLight ||
         mode == ClsData::ModePowerOnOff || mode == ClsData::ModeCheckSettingStatus;
}

std::error_code ValidateChannel(const ControllerOptions& o, const ClsData::CmdSetting& s) {
  if (!PerChannel(s.mode)) return {};
  const int last = Pfbr(o) ? 0 : ClsData::kChannels - 1;
  if (s.channel >= 0 && s.channel <= last) return {};
  if (s.channel == ClsData::ChAll) {
    // PFBR lacks the all-channel power command as PD3 lacks the knob query.
    if (Pfbr(o))
      return s.mode == ClsData::ModePowerOnOff ? Errc::Unsupported : Errc::InvalidChannel;
    if (s.mode == ClsData::ModePowerOnOff) return {};
    return AllChannelsError(s.mode);
  }
  return Errc::InvalidChannel;
}

std::error_code ValidateCommand(const ControllerOptions& o, const ClsData::CmdSetting& s) {
  if (!Supported(o, s.mode)) return Errc::Unsupported;
  if (auto e = ValidateChannel(o, s)) return e;
  if (s.mode == ClsData::ModeDimmer && (s.dimmer < 0 || s.dimmer > MaxLevel(o))) {
    return Errc::InvalidLevel;
  }
  if (s.mode == ClsData::ModeLight &&
      (s.lightMode < ClsData::Always || s.lightMode > ClsData::_40ms)) {
    return Errc::InvalidLightMode;
  }
  if (s.mode == ClsData::ModePowerOnOff && s.powerOnOff != ClsData::TypeOn &&
      s.powerOnOff != ClsData::TypeOff) {
    return Errc::InvalidLevel;
  }
  return {};
}

std::error_code Validate(const ControllerOptions& o, const Request& r) {
  switch (r.kind) {
    case Request::Kind::Command:
      return ValidateCommand(o, r.setting);
    case Request::Kind::NetworkValue:
      return CheckNetworkValue(r.which, r.value).error;
    case Request::Kind::Network:
      return CheckNetwork(r.network).error;
  }
  return Errc::Unsupported;
}

void StoreNetworkValue(ClsData& d, ClsData::CommunicationSettingType which,
                       const std::string& value) {
  switch (which) {
    case ClsData::IpAddress:
      d.setIpAddressSet(value);
      break;
    case ClsData::SubnetMask:
      d.setSubNetMask(value);
      break;
    case ClsData::DefaultGatWay:
      d.setDefaultGateway(value);
      break;
    case ClsData::ReturnAddress:
      d.setReturnIpAddress(value);
      break;
    case ClsData::ReceivePort:
      d.setReceivePortNo(text::ParseInt32(value).value_or(0));
      break;
    case ClsData::ReturnPort:
      d.setReturnPortNo(text::ParseInt32(value).value_or(0));
      break;
    case ClsData::IpSubnetGateWay:
      break;
  }
}

void StoreCommand(ClsData& d, const ClsData::CmdSetting& s) {
  d.setMode(s.mode);
  d.setChannel(s.channel);
  // "all" takes channel 1's values, as the encoders read
  const auto slot = static_cast<std::size_t>(s.channel >= 0 ? s.channel : 0);
  SetChannelDimmer(d, slot, s.dimmer);
  SetChannelLightMode(d, slot, s.lightMode);
  SetChannelPower(d, slot, s.powerOnOff);
}

// OK length (channel field, letter, data) of the reply to a command.
std::size_t OkLength(const ControllerOptions& o, int32_t mode) {
  if (Pfbr(o)) {
    const std::size_t value = o.unit == ClsData::_10bit ? 7 : 6;
    switch (mode) {
      case ClsData::ModeKnobStatus:
      case ClsData::ModeCommandStatus:
        return value;
      case ClsData::ModeVersionCheck:
        return 6;
      case ClsData::ModeStatusCheck:
        return 7;
      default:
        return 3;
    }
  }
  if (mode == ClsData::ModeCheckSettingStatus) return 14;
  if (mode == ClsData::ModeCheckOverCurrent) return 5;
  return 3;
}

ReplyForm FormFor(const ControllerOptions& o, std::size_t ok, std::string channel, bool eia) {
  const std::size_t extra = eia ? 2 : 0;
  ReplyForm f;
  // "@" in front, and an optional two-character checksum at the end.
  f.okLengths = {ok + extra + 1, ok + extra + 3};
  f.refusalLengths = {kRefusal + extra + 1, kRefusal + extra + 3};
  f.channel = std::move(channel);
  if (eia) f.id = text::FormatDecimal(o.id, 2);
  f.okData = ok - 3;
  return f;
}

std::string ChannelField(const ControllerOptions& o, const ClsData::CmdSetting& s) {
  if (Pfbr(o) || !PerChannel(s.mode)) return "00";
  return s.channel == ClsData::ChAll ? "FF" : text::FormatDecimal(s.channel, 2);
}

Query QueryOf(int32_t mode) {
  switch (mode) {
    case ClsData::ModeKnobStatus:
      return Query::Knob;
    case ClsData::ModeCommandStatus:
      return Query::CommandValue;
    case ClsData::ModeVersionCheck:
      return Query::Version;
    case ClsData::ModeStatusCheck:
      return Query::StatusWord;
    default:
      return Query::None;
  }
}

std::string Stripped(std::string_view line) {
  std::string s(line);
  std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
  return s;
}

char Letter(std::string_view line) {
  return line.size() >= kHeader ? line[3] : '\0';
}

}  // namespace

std::optional<std::string_view> ReplyForm::IdPair(std::string_view line) const {
  std::size_t at = 0;
  if (Letter(line) == 'O') {
    at = kHeader + okData;
  } else if (Letter(line) == 'N') {
    at = kHeader + 2;
  } else {
    return std::nullopt;
  }
  if (line.size() < at + 2) return std::nullopt;
  return line.substr(at, 2);
}

Mismatch ReplyForm::Compare(std::string_view line) const {
  const std::size_t n = text::CharCount(line);
  const auto fits = [n](const auto& lengths) {
    return std::ranges::find(lengths, n) != lengths.end();
  };
  const char letter = Letter(line);
  const bool length = letter == 'O'   ? fits(okLengths)
                      : letter == 'N' ? fits(refusalLengths)
                                      : fits(okLengths) || fits(refusalLengths);
  if (!length) return Mismatch::Length;
  if (!channel.empty() && line.substr(1, 2) != channel) return Mismatch::Channel;
  if (!id.empty()) {
    const auto pair = IdPair(line);
    if (pair && *pair != id) return Mismatch::Id;
  }
  return Mismatch::None;
}

std::error_code PreparedCommand::Build(const ControllerOptions& o, const Request& r,
                                       std::shared_ptr<const PreparedCommand>& out) {
  if (auto e = Validate(o, r)) return e;
  auto c = std::make_shared<PreparedCommand>(Key{});
  ClsData& d = c->data_;
  d.setPowerSeries(o.series);
  d.setProtcol(o.protocol);
  d.setIdSetting(o.id);
  d.setSumCheckEnable(o.checksum);
  d.setUnit(o.unit);
  c->kind_ = r.kind;
  c->protocol_ = o.protocol;
  c->replyTimeout_ = r.replyTimeout.count() > 0 ? r.replyTimeout : o.replyTimeout;
  ClsData::ErrorCode code = ClsData::NoError;
  if (r.kind == Request::Kind::Command) {
    c->setting_ = r.setting;
    c->query_ = Pfbr(o) ? QueryOf(r.setting.mode) : Query::None;
    StoreCommand(d, r.setting);
    code = d.MakeSendCommand(c->frame_, c->comment_);
    c->form_ = FormFor(o, OkLength(o, r.setting.mode), ChannelField(o, r.setting), Eia485(o));
  } else {
    if (r.kind == Request::Kind::NetworkValue) {
      d.setCommunicationSetting(r.which);
      StoreNetworkValue(d, r.which, r.value);
    } else {
      d.setCommunicationSetting(ClsData::IpSubnetGateWay);
      d.setIpAddressSet(r.network.ipAddress);
      d.setSubNetMask(r.network.subnetMask);
      d.setDefaultGateway(r.network.defaultGateway);
      d.setReceivePortNo(r.network.receivePort);
    }
    code = d.MakeSendCommandComSet(c->frame_, c->comment_);
    c->form_ = FormFor(o, 3, "00", false);  // network replies never carry the ID pair
  }
  if (code != ClsData::NoError) return MakeErrorCode(code);
  out = std::move(c);
  return {};
}

void PreparedCommand::Check(std::string_view line, Outcome& out) const {
  out.reply = Stripped(line);
  if (kind_ == Request::Kind::Command) {
    CheckClassic(line, out);
  } else {
    CheckNetwork(line, out);
  }
}

void PreparedCommand::CheckClassic(std::string_view line, Outcome& out) const {
  std::string rcv(line);
  const auto code = data_.CheckReceiveCommand(rcv, out.comment, setting_, protocol_, out.decision);
  if (code != ClsData::NoError) {
    out.error = MakeErrorCode(code);
    return;
  }
  if (out.decision != "○") {
    out.error = Letter(out.reply) == 'N' ? Errc::ControllerRefused : Errc::NotAccepted;
    return;
  }
  if (query_ != Query::None) {
    // The early acceptance of an "O" answer looks at neither length nor checksum; the query
    // decoder does.
    std::string data(line);
    const auto q = data_.CheckReceiveCommand_settingcheck(data, QueryText(), protocol_);
    if (q != ClsData::NoError) {
      out.error = MakeErrorCode(q);
      return;
    }
  }
  out.accepted = true;
}

void PreparedCommand::CheckNetwork(std::string_view line, Outcome& out) const {
  std::string rcv(line);
  const auto code = data_.CheckReceiveCommandComSet(rcv, out.comment);
  if (code != ClsData::NoError) {
    out.error = MakeErrorCode(code);
    out.decision = "×";
    return;
  }
  // The network check gives no mark; the answer letter decides, as it does for its comment.
  out.accepted = Letter(out.reply) == 'O';
  out.decision = out.accepted ? "○" : "×";
  if (!out.accepted) {
    out.error = Letter(out.reply) == 'N' ? Errc::ControllerRefused : Errc::NotAccepted;
  }
}

// The bare query as the decoder names it: "@00QV", "@00QF", "@00V", "@00QS".
std::string PreparedCommand::QueryText() const {
  const std::size_t letters = query_ == Query::Version ? 1 : 2;
  return frame_.substr(0, 3 + letters);
}

std::optional<int> PreparedCommand::QueryValue(std::string_view line) const {
  if (query_ == Query::None) return std::nullopt;
  std::string data(line);
  if (data_.CheckReceiveCommand_settingcheck(data, QueryText(), protocol_) != ClsData::NoError) {
    return std::nullopt;
  }
  const std::size_t width = form_.okData;
  if (data.size() < width) return std::nullopt;
  return text::ParseInt32(std::string_view(data).substr(0, width));
}

std::optional<ChannelStatus> ParseChannelStatus(std::string_view line) {
  if (line.size() < 15) return std::nullopt;
  const auto level = text::ParseInt32(line.substr(5, 3));
  const auto mode = text::ParseInt32(line.substr(10, 2));
  if (!level || !mode || *mode < ClsData::Always || *mode > ClsData::_40ms) return std::nullopt;
  return ChannelStatus{*level, static_cast<ClsData::LightType>(*mode), line[14] == '1'};
}

OverCurrent ParseOverCurrent(std::string_view line) {
  const std::string_view data = line.size() >= 6 ? line.substr(4, 2) : std::string_view{};
  if (data == "00") return OverCurrent::Normal;
  if (data == "11") return OverCurrent::Abnormal;
  return OverCurrent::Unknown;
}

}  // namespace Tessaran::controller_internal
