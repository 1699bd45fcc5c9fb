#include "tessaran/controller/internal/command.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tessaran/controller/internal/network_check.h"
#include "tessaran/protocol/channel_values.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::controller_internal {
namespace {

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
    if (Pfbr(o)) {
      return s.mode == ClsData::ModePowerOnOff ? Errc::Unsupported : Errc::InvalidChannel;
    }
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

std::string ChannelField(const ControllerOptions& o, const ClsData::CmdSetting& s) {
  if (Pfbr(o) || !PerChannel(s.mode)) return "00";
  return s.channel == ClsData::ChAll ? "FF" : text::FormatDecimal(s.channel, 2);
}

std::string Stripped(std::string_view line) {
  std::string s(line);
  std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
  return s;
}

}  // namespace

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
  c->replyTimeout_ = r.replyTimeout;
  ClsData::ErrorCode code = ClsData::NoError;
  if (r.kind == Request::Kind::Command) {
    c->setting_ = r.setting;
    c->query_ = Pfbr(o) && reply::QueryOfMode(r.setting.mode) != nullptr;
    StoreCommand(d, r.setting);
    code = d.MakeSendCommand(c->frame_, c->comment_);
    const std::string id = Eia485(o) ? text::FormatDecimal(o.id, 2) : std::string{};
    c->form_ = reply::ShapeFor(o.series, r.setting.mode, o.unit, ChannelField(o, r.setting), id);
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
    c->form_ = reply::NetworkShape();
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
    out.error = reply::Letter(out.reply) == 'N' ? Errc::ControllerRefused : Errc::NotAccepted;
    return;
  }
  if (query_) {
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
  out.accepted = reply::Letter(out.reply) == 'O';
  out.decision = out.accepted ? "○" : "×";
  if (!out.accepted) {
    out.error = reply::Letter(out.reply) == 'N' ? Errc::ControllerRefused : Errc::NotAccepted;
  }
}

// The bare query as the decoder names it: "@00QV", "@00QF", "@00V", "@00QS".
std::string PreparedCommand::QueryText() const {
  return std::string(reply::QueryOfMode(setting_.mode)->command);
}

std::shared_ptr<const PreparedCommand> PreparedCommand::Fence(
    std::span<const ReplyForm> owed, std::span<const ReplyForm> fences) const {
  ControllerOptions o;
  o.series = static_cast<ClsData::PowerType>(data_.powerSeries());
  o.protocol = data_.protcol();
  o.id = data_.idSetting();
  o.checksum = data_.sumCheckEnable();
  o.unit = static_cast<ClsData::UnitChoice>(data_.unit());
  Request r;
  r.replyTimeout = replyTimeout_;  // the fence waits as the command it goes before
  std::vector<std::pair<int32_t, int32_t>> candidates;  // mode, channel
  if (Pfbr(o)) {
    candidates = {{ClsData::ModeVersionCheck, 0}, {ClsData::ModeStatusCheck, 0}};
  } else {
    // The last channels first: fewer stations use them, so their replies are the least likely
    // to be owed.
    for (int32_t c = ClsData::kChannels - 1; c >= 0; --c) {
      candidates.emplace_back(ClsData::ModeCheckSettingStatus, c);
    }
  }
  std::vector<std::shared_ptr<const PreparedCommand>> built;
  for (const auto& [mode, channel] : candidates) {
    r.setting.mode = mode;
    r.setting.channel = channel;
    std::shared_ptr<const PreparedCommand> fence;
    if (Build(o, r, fence)) return nullptr;
    built.push_back(std::move(fence));
  }
  std::stable_partition(built.begin(), built.end(), [&](const auto& fence) {
    return std::ranges::find(fences, fence->form()) != fences.end();
  });
  // Best a fence none of whose replies, refusals included, can be read as another's; else one
  // whose acceptance cannot.
  for (const auto clashes : {&reply::Clash, &reply::SameAcceptance}) {
    for (const auto& fence : built) {
      const auto clash = [&](const ReplyForm& f) { return clashes(fence->form(), f); };
      if (!clash(form_) && std::ranges::none_of(owed, clash)) return fence;
    }
  }
  return built.back();
}

std::optional<int> PreparedCommand::QueryValue(std::string_view line) const {
  if (!query_) return std::nullopt;
  return reply::ReadDigits(line, form_.okData);
}

std::optional<ChannelStatus> ParseChannelStatus(std::string_view line) {
  const auto fields = reply::ReadStatus(line);
  if (!fields) return std::nullopt;
  return ChannelStatus{fields->level, static_cast<ClsData::LightType>(fields->light), fields->on};
}

OverCurrent ParseOverCurrent(std::string_view line) {
  const auto abnormal = reply::ReadOverCurrent(line);
  if (!abnormal) return OverCurrent::Unknown;
  return *abnormal ? OverCurrent::Abnormal : OverCurrent::Normal;
}

}  // namespace Tessaran::controller_internal
