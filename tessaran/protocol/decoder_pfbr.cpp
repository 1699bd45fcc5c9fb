#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/reply_check.h"
#include "tessaran/protocol/internal/reply_core.h"
#include "tessaran/protocol/internal/reply_frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace reply {

Sent SentBy(const ClsData& record, int32_t mode, ClsData::ProtcolType protocol) {
  return {record.powerSeries(), mode, record.channel(), protocol == ClsData::ProtcolEia485};
}

Taken CheckReply(const Sent& sent, std::string& rcvcmd, std::string& comment,
                 std::string& decision) {
  if (sent.series == ClsData::PowerSeriesPFBR) {
    return CheckPfbrReply(sent, rcvcmd, comment, decision);
  }
  return CheckPd3Reply(sent, rcvcmd, comment, decision);
}

Taken CheckPfbrReply(const Sent& sent, std::string& rcvcmd, std::string& comment,
                     std::string& decision) {
  if (rcvcmd.empty()) return {NoReply(comment, decision)};
  comment.clear();
  decision = kRejected;
  // The controller's "O" is taken as it arrives, before anything is measured, and what the
  // letter says is settled here: it is never read again from the shortened line.
  const std::string_view answer = text::CharSubstr(rcvcmd, 3, 1);
  const bool refused = answer == "N";
  if (answer == "O") {
    comment = kOk;
    decision = kAccepted;
    return {ClsData::NoError, true};
  }
  const ModeRule& rule = RuleFor(kPfbrRules, sent.mode, kOtherModes);
  if (rule.allChannels != ClsData::NoError && sent.channel == ClsData::ChAll) {
    return {rule.allChannels};
  }
  // The letter was read at position 3 of the line as received; a line that had one is not
  // measured for it again. Shorter lines still are.
  const auto header = text::CharCount(rcvcmd) > 3 ? Header::AsReceived : Header::Required;
  if (auto error = TakeLine(rcvcmd, rule.okLength, sent.eia485, comment, header)) {
    return {*error};
  }
  // Dimmer and power, the modes that refuse "FF", are the only ones explained.
  if (!rule.refusesAllChannelsField) return {};
  if (ChannelField(rcvcmd) == "FF") {
    comment = kAllChannels;
    return {ClsData::InvalidRcvOutRange};
  }
  if (!refused) return {};
  const RefusalTable table =
      sent.eia485 ? RefusalTable(kPfbrEia485Refusals) : RefusalTable(kPfbrRefusals);
  if (!WriteRefusal(rcvcmd, table, comment)) return {TooShort(comment)};
  return {};
}

}  // namespace reply

ClsData::ErrorCode ClsData::CheckReceiveCommand(std::string& rcvcmd, std::string& comment,
                                                CmdSetting setting, ProtcolType protcolSet,
                                                std::string& decision) const {
  return reply::CheckReply(reply::SentBy(*this, setting.mode, protcolSet), rcvcmd, comment,
                           decision)
      .code;
}

ClsData::ErrorCode ClsData::CheckReceiveCommand_PFBR(std::string& rcvcmd, std::string& comment,
                                                     CmdSetting setting, ProtcolType protcolSet,
                                                     std::string& decision) const {
  return reply::CheckPfbrReply(reply::SentBy(*this, setting.mode, protcolSet), rcvcmd, comment,
                               decision)
      .code;
}

}  // namespace Tessaran
