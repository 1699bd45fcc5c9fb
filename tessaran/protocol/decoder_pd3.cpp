#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/reply_frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

using ErrorCode = ClsData::ErrorCode;
using LabelFn = std::string_view (*)(int32_t);

constexpr reply::ModeRule kRules[] = {
    {ClsData::ModeDimmer, 3, ClsData::InvalidChDimmer, true},
    {ClsData::ModeLight, 3, ClsData::InvalidChDimmer, true},
    {ClsData::ModePowerOnOff, 3, ClsData::NoError, false},
    {ClsData::ModeCheckSettingStatus, 14, ClsData::InvalidChCheckStatus, false},
    {ClsData::ModeCheckOverCurrent, 5, ClsData::NoError, false},
    {ClsData::ModeInitAllChannel, 3, ClsData::NoError, false},
};
// The encoder builds no body for the other modes, so their accepted reply has no data either.
constexpr reply::ModeRule kOtherModes = {-1, 0, ClsData::NoError, false};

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

// An accepted status reply: dimmer level at 5 to 7, light mode at 10 and 11, power state at 14.
ErrorCode ExplainSettingStatus(std::string_view line, LabelFn lightLabel, std::string& comment,
                               std::string& decision) {
  const auto level = text::CharField(line, 5, 3);
  const auto light = text::CharField(line, 10, 2);
  const auto power = text::CharField(line, 14, 1);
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
  const auto status = text::CharField(line, 4, 2);
  if (!status) return reply::TooShort(comment);
  comment = "OK ";
  if (*status == "00") comment.append("정상");
  if (*status == "11") comment.append("이상");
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
  const reply::ModeRule& rule = reply::RuleFor(kRules, setting.mode, kOtherModes);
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
