#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/reply_core.h"
#include "tessaran/protocol/internal/reply_frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

using ErrorCode = ClsData::ErrorCode;
using LabelFn = std::string_view (*)(int32_t);

ErrorCode Accept(std::string& comment, std::string& decision) {
  comment = reply::kOk;
  decision = reply::kAccepted;
  return ClsData::NoError;
}

ErrorCode Refuse(std::string_view line, std::string& comment) {
  const bool numbered = reply::WriteRefusal(line, reply::kStandardRefusals, comment);
  return numbered ? ClsData::NoError : reply::TooShort(comment);
}

ErrorCode StandardAnswer(std::string_view line, std::string_view answer, std::string& comment,
                         std::string& decision) {
  if (answer == "O") return Accept(comment, decision);
  if (answer == "N") return Refuse(line, comment);
  return ClsData::NoError;
}

// An accepted status reply: dimmer level, light mode and power state.
ErrorCode ExplainSettingStatus(std::string_view line, LabelFn lightLabel, std::string& comment,
                               std::string& decision) {
  const auto field = [line](reply::Field f) { return text::CharField(line, f.at, f.count); };
  const auto level = field(reply::kStatusLevel);
  const auto light = field(reply::kStatusLight);
  const auto power = field(reply::kStatusPower);
  if (!level || !light || !power) return reply::TooShort(comment);
  const auto lightMode = text::ParseInt32(*light);
  if (!lightMode) return reply::TooShort(comment);
  comment = reply::kOk;
  comment.append(" 조광").append(*level).append(" 발광").append(lightLabel(*lightMode));
  if (*power == "0") comment.append(" 꺼짐");
  if (*power == "1") comment.append(" 점등");
  decision = reply::kAccepted;
  return ClsData::NoError;
}

ErrorCode ExplainOverCurrent(std::string_view line, std::string& comment, std::string& decision) {
  const auto status =
      text::CharField(line, reply::kOverCurrentCode.at, reply::kOverCurrentCode.count);
  if (!status) return reply::TooShort(comment);
  comment = "OK ";
  if (*status == reply::kOverCurrentNormal) comment.append("정상");
  if (*status == reply::kOverCurrentAbnormal) comment.append("이상");
  decision = reply::kAccepted;
  return ClsData::NoError;
}

}  // namespace

ClsData::ErrorCode ClsData::CheckReceiveCommand_PSB3_PSCC_PD3(std::string& rcvcmd,
                                                              std::string& comment,
                                                              CmdSetting setting,
                                                              ProtcolType protcolSet,
                                                              std::string& decision) const {
  if (rcvcmd.empty()) return reply::NoReply(comment, decision);
  comment.clear();
  decision = reply::kRejected;
  const reply::ModeRule& rule = reply::RuleFor(reply::kPd3Rules, setting.mode, reply::kOtherModes);
  if (rule.allChannels != NoError && channel() == ChAll) return rule.allChannels;
  if (auto error = reply::TakeLine(rcvcmd, rule.okLength, protcolSet == ProtcolEia485, comment)) {
    return *error;
  }
  if (rule.refusesAllChannelsField && reply::ChannelField(rcvcmd) == "FF") {
    comment = reply::kAllChannels;
    return InvalidRcvOutRange;
  }
  const std::string_view answer = reply::AnswerLetter(rcvcmd);
  switch (setting.mode) {
    case ModeDimmer:
    case ModeLight:
    case ModePowerOnOff:
      return StandardAnswer(rcvcmd, answer, comment, decision);
    case ModeCheckSettingStatus:
      if (answer == "O") return ExplainSettingStatus(rcvcmd, &GetFlashModeStr, comment, decision);
      return answer == "N" ? Refuse(rcvcmd, comment) : NoError;
    case ModeCheckOverCurrent:
      if (answer == "O") return ExplainOverCurrent(rcvcmd, comment, decision);
      return answer == "N" ? Refuse(rcvcmd, comment) : NoError;
    case ModeInitAllChannel:
      // A refused initialisation is reported without its error number.
      if (answer == "O") return Accept(comment, decision);
      if (answer == "N") comment = reply::kRefused;
      return NoError;
    default:
      return NoError;
  }
}

}  // namespace Tessaran
