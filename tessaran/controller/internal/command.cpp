/*
 * Turns a host API request into a finished frame and judges the reply lines that come back for it.
 * Building checks the request, lets the encoder write frame and comment, and works out the reply
 * shape; the object is handed out only once all of that has succeeded. Checking is const and
 * relies on the framing, mode and channel stored at build time, so one object can serve repeated
 * writes. Fencing builds further commands through the same steps and with the same framing.
 */
#include "tessaran/controller/internal/command.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tessaran/controller/internal/network_check.h"
#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::controller_internal {
namespace {

bool Pfbr(const frame::Framing& f) {
  return f.series == ClsData::PowerSeriesPFBR;
}
bool Eia485(const frame::Framing& f) {
  return f.protocol == ClsData::ProtcolEia485;
}

// A 10-bit unit counts only together with PFBR: level 1000 passes there, while another series is
// held to 255 whatever its unit says.
int MaxLevel(const frame::Framing& f) {
  return Pfbr(f) && f.unit == ClsData::_10bit ? 1023 : 255;
}

bool Supported(const frame::Framing& o, int32_t mode) {
  static constexpr int32_t kPd3[] = {ClsData::ModeDimmer,           ClsData::ModeLight,
                                     ClsData::ModePowerOnOff,       ClsData::ModeCheckSettingStatus,
                                     ClsData::ModeCheckOverCurrent, ClsData::ModeInitAllChannel};
  static constexpr int32_t kPfbr[] = {ClsData::ModeDimmer,       ClsData::ModePowerOnOff,
                                      ClsData::ModeKnobStatus,   ClsData::ModeCommandStatus,
                                      ClsData::ModeVersionCheck, ClsData::ModeStatusCheck};
  // Any series other than PFBR is judged by the second list.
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

std::error_code ValidateChannel(const frame::Framing& o, const ClsData::CmdSetting& s) {
  // Modes without a channel skip the check, whatever the field holds; ChannelField gives "00" for
  // them.
  if (!PerChannel(s.mode)) return {};
  // PFBR takes channel 0 alone, the others 0 to kChannels - 1.
  const int last = Pfbr(o) ? 0 : ClsData::kChannels - 1;
  if (s.channel >= 0 && s.channel <= last) return {};
  if (s.channel == ClsData::ChAll) {
    // PFBR lacks the all-channel power command as PD3 lacks the knob query.
    if (Pfbr(o)) {
      return s.mode == ClsData::ModePowerOnOff ? Errc::Unsupported : Errc::InvalidChannel;
    }
    // Outside PFBR, power on/off is the one mode that may address all channels; ChannelField then
    // expects "FF" in the reply.
    if (s.mode == ClsData::ModePowerOnOff) return {};
    return AllChannelsError(s.mode);
  }
  return Errc::InvalidChannel;
}

// The order decides which error is reported when several apply: mode, then channel, then value.
// Only the field its mode uses is looked at, so a stray dimmer level does not fail a power
// command.
std::error_code ValidateCommand(const frame::Framing& o, const ClsData::CmdSetting& s) {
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

std::error_code Validate(const frame::Framing& o, const Request& r) {
  switch (r.kind) {
    case Request::Kind::Command:
      return ValidateCommand(o, r.setting);
    case Request::Kind::NetworkValue:
      return CheckNetworkValue(r.which, r.value).error;
    case Request::Kind::Network:
      return CheckNetwork(r.network).error;
  }
  // Reached only when kind holds a value outside its enumerators.
  return Errc::Unsupported;
}

// The values a network request sends. A single value stands in every field, as only the field
// of its setting is read.
frame::NetworkValues NetworkValuesOf(const Request& r) {
  if (r.kind == Request::Kind::Network) {
    const NetworkSettings& n = r.network;
    return {n.ipAddress, n.subnetMask, n.defaultGateway, {}, n.receivePort, 0};
  }
  // A value that is no number, as with an address setting, gives port 0; the port fields matter
  // only for a port setting.
  const int32_t port = text::ParseInt32(r.value).value_or(0);
  return {r.value, r.value, r.value, r.value, port, port};
}

std::string ChannelField(const frame::Framing& o, const ClsData::CmdSetting& s) {
  // PFBR replies are expected with "00" even for per-channel modes.
  if (Pfbr(o) || !PerChannel(s.mode)) return "00";
  return s.channel == ClsData::ChAll ? "FF" : text::FormatDecimal(s.channel, 2);
}

// Why a reply that was taken did not accept: a refusal, or another answer letter.
std::error_code Unaccepted(std::string_view line) {
  return reply::Letter(line) == 'N' ? Errc::ControllerRefused : Errc::NotAccepted;
}

std::string Stripped(std::string_view line) {
  std::string s(line);
  frame::RemoveLineEnds(s);
  return s;
}

}  // namespace

// Reduces the options to the framing fields, so that Fence can build from a stored framing without
// having any options.
std::error_code PreparedCommand::Build(const ControllerOptions& options, const Request& r,
                                       std::shared_ptr<const PreparedCommand>& out,
                                       const std::shared_ptr<CommandMemory>& memory) {
  return Build(
      frame::Framing{options.series, options.protocol, options.id, options.checksum, options.unit},
      r, out, memory);
}

std::error_code PreparedCommand::Build(const frame::Framing& o, const Request& r,
                                       std::shared_ptr<const PreparedCommand>& out,
                                       const std::shared_ptr<CommandMemory>& memory) {
  // On this and every later error `out` is left as the caller had it.
  if (auto e = Validate(o, r)) return e;
  // With `memory`, the object and its reference counts share the controller's block; otherwise
  // they come from the heap.
  auto c = memory ? std::allocate_shared<PreparedCommand>(
                        BlockAllocator<PreparedCommand, CommandMemory>(memory), Key{})
                  : std::make_shared<PreparedCommand>(Key{});
  c->framing_ = o;
  c->kind_ = r.kind;
  c->replyTimeout_ = r.replyTimeout;
  ClsData::ErrorCode code = ClsData::NoError;
  if (r.kind == Request::Kind::Command) {
    c->mode_ = r.setting.mode;
    c->channel_ = r.setting.channel;
    code = frame::BuildCommand(r.setting, o, c->frame_, c->comment_);
    // The ID stays empty without EIA-485, which EventId reports as -1.
    const std::string id = Eia485(o) ? text::FormatDecimal(o.id, 2) : std::string{};
    c->form_ = reply::ShapeFor(o.series, r.setting.mode, o.unit, ChannelField(o, r.setting), id);
  } else {
    c->networkSetting_ = r.kind == Request::Kind::NetworkValue ? r.which : ClsData::IpSubnetGateWay;
    code = frame::BuildNetwork(c->networkSetting_, NetworkValuesOf(r), o.checksum, c->frame_,
                               c->comment_);
    c->form_ = reply::NetworkShape();
  }
  if (code != ClsData::NoError) return MakeErrorCode(code);
  out = std::move(c);
  return {};
}

void PreparedCommand::Check(std::string_view line, Outcome& out) const {
  // Must come before the checks, as both read out.reply to tell a refusal from another answer.
  out.reply = Stripped(line);
  if (kind_ == Request::Kind::Command) {
    CheckClassic(line, out);
  } else {
    CheckNetwork(line, out);
  }
}

void PreparedCommand::CheckClassic(std::string_view line, Outcome& out) const {
  const bool eia485 = Eia485(framing_);
  std::string rcv(line);
  const reply::Sent sent{framing_.series, mode_, channel_, eia485};
  const reply::Taken taken = reply::CheckReply(sent, rcv, out.comment, out.decision);
  if (taken.code != ClsData::NoError) {
    out.error = MakeErrorCode(taken.code);
    return;
  }
  if (!taken.accepted) {
    // The choice matters beyond the message: Exchange::End takes ControllerRefused as the
    // command's answer in any case, but NotAccepted only while no earlier reply is owed.
    out.error = Unaccepted(out.reply);
    return;
  }
  // Null for network requests, other series and modes that are no query, so those are accepted on
  // CheckReply's word alone.
  if (const reply::QueryRule* query = Query()) {
    // The early acceptance of an "O" answer looks at neither length nor checksum; the query
    // reader does.
    rcv.assign(line);
    const auto q = reply::ReadQueryReply(rcv, query, framing_.unit, eia485, eia485);
    if (q != ClsData::NoError) {
      out.error = MakeErrorCode(q);
      return;
    }
  }
  out.accepted = true;
}

void PreparedCommand::CheckNetwork(std::string_view line, Outcome& out) const {
  std::string rcv(line);
  const reply::Taken taken = reply::CheckNetworkReply(networkSetting_, rcv, out.comment);
  if (taken.code != ClsData::NoError) {
    out.error = MakeErrorCode(taken.code);
    out.decision = reply::kRejected;
    return;
  }
  // The network check gives no mark of its own.
  out.accepted = taken.accepted;
  out.decision = out.accepted ? reply::kAccepted : reply::kRejected;
  if (!out.accepted) out.error = Unaccepted(out.reply);
}

const reply::QueryRule* PreparedCommand::Query() const {
  // The kind is asked first because a network request leaves mode_ at its default, which says
  // nothing about it.
  if (kind_ != Request::Kind::Command || !Pfbr(framing_)) return nullptr;
  return reply::QueryOfMode(mode_);
}

// Builds every candidate, moves the reusable ones to the front and returns the first whose replies
// cannot be confused with this command's or an owed one. If the last channel's status reply
// clashes, the channel before it is tried, and so on down to 0.
PreparedCommand::Fencing PreparedCommand::Fence(std::span<const ReplyForm> owed,
                                                std::span<const ReplyForm> fences) const {
  const frame::Framing& o = framing_;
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
    // An empty result has no fence and no lapse, which Exchange::Guard takes as nothing to fence
    // with: the command is then written at once.
    if (Build(o, r, fence)) return {};
    built.push_back(std::move(fence));
  }
  // Stable, so the last channels still come first within each of the two groups.
  std::stable_partition(built.begin(), built.end(), [&](const auto& fence) {
    return std::ranges::find(fences, fence->form()) != fences.end();
  });
  // Best a fence none of whose replies, refusals included, can be read as another's; else one
  // whose acceptance cannot.
  for (const auto clashes : {&reply::Clash, &reply::SameAcceptance}) {
    for (const auto& fence : built) {
      const auto clash = [&](const ReplyForm& f) { return clashes(fence->form(), f); };
      if (!clash(form_) && std::ranges::none_of(owed, clash)) return {fence};
    }
  }
  // Exchange::Guard then drops owed replies whose time is over, or holds the command back until it
  // is.
  return {nullptr, true};
}

std::optional<int> PreparedCommand::QueryValue(std::string_view line) const {
  // Keeps digits in other replies, such as a channel status, from being read as a query value.
  if (Query() == nullptr) return std::nullopt;
  return reply::ReadDigits(line, form_.okData);
}

std::optional<ChannelStatus> ParseChannelStatus(std::string_view line) {
  const auto fields = reply::ReadStatus(line);
  if (!fields) return std::nullopt;
  return ChannelStatus{fields->level, static_cast<ClsData::LightType>(fields->light), fields->on};
}

OverCurrent ParseOverCurrent(std::string_view line) {
  const auto abnormal = reply::ReadOverCurrent(line);
  // An unreadable line stays Unknown, so that a broken reply does not pass for a normal current.
  if (!abnormal) return OverCurrent::Unknown;
  return *abnormal ? OverCurrent::Abnormal : OverCurrent::Normal;
}

}  // namespace Tessaran::controller_internal
