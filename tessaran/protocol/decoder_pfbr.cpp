#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/reply_core.h"
#include "tessaran/protocol/internal/reply_frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
ClsData::ErrorCode ClsData::CheckReceiveCommand(std::string& rcvcmd, std::string& comment,
                                                CmdSetting setting, ProtcolType protcolSet,
                                                std::string& decision) const {
  if (powerSeries() == PowerSeriesPFBR) {
    return CheckReceiveCommand_PFBR(rcvcmd, comment, setting, protcolSet, decision);
  }
  return CheckReceiveCommand_PSB3_PSCC_PD3(rcvcmd, comment, setting, protcolSet, decision);
}

ClsData::ErrorCode ClsData::CheckReceiveCommand_PFBR(std::string& rcvcmd, std::string& comment,
                                                     CmdSetting setting, ProtcolType protcolSet,
                                                     std::string& decision) const {
  if (rcvcmd.empty()) return reply::NoReply(comment, decision);
  comment.clear();
  decision = reply::kRejected;
  // The controller's "O" is taken as it arrives, before anything is measured, and what the
  // letter says is settled here: it is never read again from the shortened line.
  const std::string_view answer = text::CharSubstr(rcvcmd, 3, 1);
  const bool refused = answer == "N";
  if (answer == "O") {
    comment = reply::kOk;
    decision = reply::kAccepted;
    return NoError;
  }
  const reply::ModeRule& rule = reply::RuleFor(reply::kPfbrRules, setting.mode, reply::kOtherModes);
  if (rule.allChannels != NoError && channel() == ChAll) return rule.allChannels;
  const bool eia485 = protcolSet == ProtcolEia485;
  // The letter was read at position 3 of the line as received; a line that had one is not
  // measured for it again. Shorter lines still are.
  const auto header =
      text::CharCount(rcvcmd) > 3 ? reply::Header::AsReceived : reply::Header::Required;
  if (auto error = reply::TakeLine(rcvcmd, rule.okLength, eia485, comment, header)) return *error;
  // Dimmer and power, the modes that refuse "FF", are the only ones explained.
  if (!rule.refusesAllChannelsField) return NoError;
  if (reply::ChannelField(rcvcmd) == "FF") {
    comment = reply::kAllChannels;
    return InvalidRcvOutRange;
  }
  if (!refused) return NoError;
  const reply::RefusalTable table =
      eia485 ? reply::RefusalTable(reply::kPfbrEia485Refusals) : reply::kPfbrRefusals;
  if (!reply::WriteRefusal(rcvcmd, table, comment)) return reply::TooShort(comment);
  return NoError;
}

}  // namespace Tessaran
