/*
 * Turns a device's reply to one sent command into an error code, a comment and a decision. The
 * entry check takes the empty reply first, then the rules of the sent mode, then the line itself,
 * and only after that reads the answer letter and picks a handler by mode. The decision starts as
 * rejected and the handlers overwrite it only on acceptance, so a refusal or an early return
 * leaves it alone.
 */
#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/comment_text.h"
#include "tessaran/protocol/internal/reply_check.h"
#include "tessaran/protocol/internal/reply_core.h"
#include "tessaran/protocol/internal/reply_frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace reply {
namespace {

Taken Accept(std::string& comment, std::string& decision) {
  comment = kOk;
  decision = kAccepted;
  return {ClsData::NoError, true};
}

// A refusal with a readable error number is a valid reply and gives NoError; one too short for its
// number gives the TooShort code. The caller has already set the decision to rejected.
Taken Refuse(std::string_view line, std::string& comment) {
  const bool numbered = WriteRefusal(line, kStandardRefusals, comment);
  return {numbered ? ClsData::NoError : TooShort(comment)};
}

// A letter other than "O" or "N" returns a default result, with the comment still empty and the
// decision still rejected.
Taken StandardAnswer(std::string_view line, std::string_view answer, std::string& comment,
                     std::string& decision) {
  if (answer == "O") return Accept(comment, decision);
  if (answer == "N") return Refuse(line, comment);
  return {};
}

// An accepted status reply: dimmer level, light mode and power state.
Taken ExplainSettingStatus(std::string_view line, std::string& comment, std::string& decision) {
  const auto field = [line](Field f) { return text::CharField(line, f.at, f.count); };
  const auto level = field(kStatusLevel);
  const auto light = field(kStatusLight);
  const auto power = field(kStatusPower);
  // All fields are checked before the comment is built, so a short line never leaves a
  // half-written status or an accepted decision.
  if (!level || !light || !power) return {TooShort(comment)};
  const auto lightMode = text::ParseInt32(*light);
  if (!lightMode) return {TooShort(comment)};
  comment = kOk;
  comment.append(" 조광").append(*level).append(" 발광").append(phrase::LightLabel(*lightMode));
  // A power state other than "0" or "1" adds no word, yet the reply still counts as accepted.
  if (*power == "0") comment.append(" 꺼짐");
  if (*power == "1") comment.append(" 점등");
  decision = kAccepted;
  return {ClsData::NoError, true};
}

Taken ExplainOverCurrent(std::string_view line, std::string& comment, std::string& decision) {
  const auto status = text::CharField(line, kOverCurrentCode.at, kOverCurrentCode.count);
  if (!status) return {TooShort(comment)};
  // An unknown status code leaves just "OK " here and is still accepted.
  comment = "OK ";
  if (*status == kOverCurrentNormal) comment.append("정상");
  if (*status == kOverCurrentAbnormal) comment.append("이상");
  decision = kAccepted;
  return {ClsData::NoError, true};
}

}  // namespace

Taken CheckPd3Reply(const Sent& sent, std::string& rcvcmd, std::string& comment,
                    std::string& decision) {
  if (rcvcmd.empty()) return {NoReply(comment, decision)};
  comment.clear();
  decision = kRejected;
  const ModeRule& rule = RuleFor(kPd3Rules, sent.mode, kOtherModes);
  // This depends on what was sent, not on the reply: the line is not examined and the comment
  // stays empty.
  if (rule.allChannels != ClsData::NoError && sent.channel == ClsData::ChAll) {
    return {rule.allChannels};
  }
  // Must precede the channel and answer reads below, which rely on a line that passed this check.
  if (auto error = TakeLine(rcvcmd, rule.okLength, sent.eia485, comment)) return {*error};
  if (rule.refusesAllChannelsField && ChannelField(rcvcmd) == "FF") {
    comment = kAllChannels;
    return {ClsData::InvalidRcvOutRange};
  }
  const std::string_view answer = AnswerLetter(rcvcmd);
  switch (sent.mode) {
    case ClsData::ModeDimmer:
    case ClsData::ModeLight:
    case ClsData::ModePowerOnOff:
      return StandardAnswer(rcvcmd, answer, comment, decision);
    case ClsData::ModeCheckSettingStatus:
      if (answer == "O") return ExplainSettingStatus(rcvcmd, comment, decision);
      return answer == "N" ? Refuse(rcvcmd, comment) : Taken{};
    case ClsData::ModeCheckOverCurrent:
      if (answer == "O") return ExplainOverCurrent(rcvcmd, comment, decision);
      return answer == "N" ? Refuse(rcvcmd, comment) : Taken{};
    case ClsData::ModeInitAllChannel:
      // A refused initialisation is reported without its error number.
      if (answer == "O") return Accept(comment, decision);
      if (answer == "N") comment = kRefused;
      return {};
    default:
      return {};
  }
}

}  // namespace reply

// Only the code is returned, and a numbered refusal also gives NoError, so callers must read the
// decision to tell acceptance from refusal. The mode comes from the setting argument.
ClsData::ErrorCode ClsData::CheckReceiveCommand_PSB3_PSCC_PD3(std::string& rcvcmd,
                                                              std::string& comment,
                                                              CmdSetting setting,
                                                              ProtcolType protcolSet,
                                                              std::string& decision) const {
  return reply::CheckPd3Reply(reply::SentBy(*this, setting.mode, protcolSet), rcvcmd, comment,
                              decision)
      .code;
}

}  // namespace Tessaran
