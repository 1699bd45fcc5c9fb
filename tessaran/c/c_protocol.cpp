// The offline helpers of the C interface: address texts, and frames built, read back and
// checked without a connection.

#include <cstring>
#include <string>
#include <utility>

#include "tessaran/c/internal/c_support.h"
#include "tessaran/controller/address.h"
#include "tessaran/controller/error.h"
#include "tessaran/protocol/channel_values.h"
#include "tessaran/protocol/cls_data.h"

namespace Tessaran::c_internal {
namespace {

// Compared byte for byte with the decision text in tessaran_check_reply, so it needs the same
// encoding as that text.
constexpr char kAccept[] = "○";

// The address of `text`, or the failure (with what could not be read) in the last message.
tessaran_status Parse(const char* text, Address& out) {
  if (text == nullptr) return TESSARAN_E_NULL_ARGUMENT;
  AddressParse parsed = ParseAddress(text);
  if (!parsed) {
    return Fail(TESSARAN_E_BAD_ADDRESS_TEXT,
                "address '" + std::string(text) + "': " + parsed.problem);
  }
  // Reached only on success, so a failed parse leaves `out` as it was.
  out = std::move(*parsed.address);
  return TESSARAN_OK;
}

// Values go in by position: size, link, port, baud, id. An address without an id gives -1, and a
// TCP address gives baud 0 whatever its serial part holds.
tessaran_address ToC(const Address& a) {
  tessaran_address out{sizeof(tessaran_address),
                       a.kind == Address::Kind::Serial ? TESSARAN_LINK_SERIAL : TESSARAN_LINK_TCP,
                       a.port, static_cast<int32_t>(a.serial.baud), a.id.value_or(-1)};
  if (a.kind == Address::Kind::Tcp) out.baud = 0;
  return out;
}

// Sets up `data` for `link`.
void SetUp(const tessaran_frame_link& link, ClsData& data) {
  data.setPowerSeries(link.series);
  data.setProtcol(static_cast<ClsData::ProtcolType>(link.protocol));
  data.setIdSetting(link.id);
  data.setSumCheckEnable(link.checksum != 0);
  data.setUnit(link.unit);
}

// The link, the command and the outcome must be there; the outcome must fit.
tessaran_status CheckFrameArguments(const tessaran_frame_link* link, const void* command,
                                    const tessaran_outcome* out) {
  // CheckOutcome lets a null outcome pass, so it is tested here. `command` is void because only
  // its presence matters: tessaran_analyze fills it, the other two read it.
  if (link == nullptr || command == nullptr || out == nullptr) return TESSARAN_E_NULL_ARGUMENT;
  return CheckOutcome(out);
}

tessaran_command ToC(const ClsData::CmdSetting& s) {
  return {s.mode, s.channel, s.dimmer, s.lightMode, s.powerOnOff == ClsData::TypeOn ? 1 : 0};
}

// Any non-zero power counts as on, so 2 becomes TypeOn and ToC would give it back as 1.
ClsData::CmdSetting ToSetting(const tessaran_command& c) {
  ClsData::CmdSetting s;
  s.mode = c.mode;
  s.channel = c.channel;
  s.dimmer = c.dimmer;
  s.lightMode = c.light_mode;
  s.powerOnOff = c.power != 0 ? ClsData::TypeOn : ClsData::TypeOff;
  return s;
}

// A finished offline operation: `texts` and the status of `code` into the caller's outcome.
tessaran_status Finish(tessaran_outcome* out, ClsData::ErrorCode code, bool accepted,
                       OutcomeTexts texts) {
  tessaran_outcome from = TESSARAN_OUTCOME_INIT;
  // `accepted` counts only when `code` maps to TESSARAN_OK: then false ends as
  // TESSARAN_E_CONTROLLER_REFUSED. An error code keeps its own status, and the outcome's accepted
  // field is 0 even if true was passed.
  from.status = StatusOf(MakeErrorCode(code));
  // A reply read without fault that does not say "○" is the controller's refusal.
  if (from.status == TESSARAN_OK && !accepted) from.status = TESSARAN_E_CONTROLLER_REFUSED;
  from.accepted = from.status == TESSARAN_OK ? 1 : 0;
  return Deliver(out, from, std::move(texts));
}

// Strips line ends from the tail only: "a\r\nb\r\n" becomes "a\r\nb", and a text of line ends
// alone becomes empty.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace
}  // namespace Tessaran::c_internal

using namespace Tessaran::c_internal;
using Tessaran::ClsData;

extern "C" {

TESSARAN_C_API tessaran_status tessaran_address_parse(const char* text, tessaran_address* out) {
  return Guarded([&]() -> tessaran_status {
    // `out` may be null when the caller only wants the text tested. A wrong size is reported
    // before parsing, with nothing written.
    if (out != nullptr && !SizeFits(out->size, kAddressSizeV1)) return TESSARAN_E_BAD_SIZE;
    Tessaran::Address address;
    if (const tessaran_status s = Parse(text, address); s != TESSARAN_OK) return s;
    if (out != nullptr) CopySized(*out, ToC(address));
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_address_canonical(const char* text, char* buffer,
                                                          size_t size, size_t* needed) {
  return Guarded([&]() -> tessaran_status {
    // A null buffer with size 0 is the way to ask for the length; null with another size is an
    // error.
    if (buffer == nullptr && size != 0) return TESSARAN_E_NULL_ARGUMENT;
    Tessaran::Address address;
    if (const tessaran_status s = Parse(text, address); s != TESSARAN_OK) return s;
    const std::string canonical = ToString(address);
    // Set before the size test, so a call with too little room still learns the length,
    // terminating zero included. A 9-character address needs 10: with size 9 the buffer stays
    // untouched and the call returns TESSARAN_E_BUFFER_TOO_SMALL.
    if (needed != nullptr) *needed = canonical.size() + 1;
    if (buffer == nullptr || size < canonical.size() + 1) return TESSARAN_E_BUFFER_TOO_SMALL;
    std::memcpy(buffer, canonical.c_str(), canonical.size() + 1);
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_encode(const tessaran_frame_link* link,
                                               const tessaran_command* command,
                                               tessaran_outcome* out) {
  return Guarded([&]() -> tessaran_status {
    if (const tessaran_status s = CheckFrameArguments(link, command, out); s != TESSARAN_OK) {
      return s;
    }
    ClsData data;
    SetUp(*link, data);
    data.setMode(command->mode);
    data.setChannel(command->channel);
    // The number that selects the channel is also the index for dimmer, light mode and power, so
    // the three must go with the same channel.
    const auto index = static_cast<std::size_t>(command->channel);
    Tessaran::SetChannelDimmer(data, index, command->dimmer);
    Tessaran::SetChannelLightMode(data, index, command->light_mode);
    Tessaran::SetChannelPower(data, index,
                              command->power != 0 ? ClsData::TypeOn : ClsData::TypeOff);
    OutcomeTexts texts;
    // The frame and its comment are written straight into their slots, where tessaran_outcome_text
    // looks them up.
    const ClsData::ErrorCode code = data.MakeSendCommand(
        texts.texts[TESSARAN_TEXT_FRAME], texts.texts[TESSARAN_TEXT_COMMAND_COMMENT]);
    // There is no reply to judge, so accepted is true and `code` alone sets the status.
    return Finish(out, code, true, std::move(texts));
  });
}

TESSARAN_C_API tessaran_status tessaran_analyze(const tessaran_frame_link* link, const char* frame,
                                                tessaran_command* command, tessaran_outcome* out) {
  return Guarded([&]() -> tessaran_status {
    if (frame == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    if (const tessaran_status s = CheckFrameArguments(link, command, out); s != TESSARAN_OK) {
      return s;
    }
    ClsData data;
    SetUp(*link, data);
    ClsData::CmdSetting setting;
    OutcomeTexts texts;
    // `command` is a result here. It is filled from `setting` even when `code` reports an error,
    // so the caller has to look at the status before using it.
    const ClsData::ErrorCode code =
        data.AnalyzeSendCommand(frame, setting, texts.texts[TESSARAN_TEXT_COMMENT], data.protcol());
    *command = ToC(setting);
    return Finish(out, code, true, std::move(texts));
  });
}

TESSARAN_C_API tessaran_status tessaran_check_reply(const tessaran_frame_link* link,
                                                    const tessaran_command* command,
                                                    const char* reply, tessaran_outcome* out) {
  return Guarded([&]() -> tessaran_status {
    if (reply == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    if (const tessaran_status s = CheckFrameArguments(link, command, out); s != TESSARAN_OK) {
      return s;
    }
    ClsData data;
    SetUp(*link, data);
    // CheckReceiveCommand works on this copy. The reply text below is made from `reply`, so a
    // change to `line` would not show in it.
    std::string line = reply;
    OutcomeTexts texts;
    auto& t = texts.texts;
    const ClsData::ErrorCode code =
        data.CheckReceiveCommand(line, t[TESSARAN_TEXT_COMMENT], ToSetting(*command),
                                 data.protcol(), t[TESSARAN_TEXT_DECISION]);
    t[TESSARAN_TEXT_REPLY] = WithoutLineEnd(reply);
    // The decision has to be exactly the accept mark; an empty text or one with more in it counts
    // as a refusal, which Finish reports only when `code` is not an error.
    const bool accepted = t[TESSARAN_TEXT_DECISION] == kAccept;
    return Finish(out, code, accepted, std::move(texts));
  });
}

}  // extern "C"
