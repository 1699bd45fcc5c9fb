/*
 * Turns one command into the bytes sent to the controller and a Korean comment that describes it.
 * BuildPd3 first refuses all channels for dimmer, light and setting status. Then frame::Begin
 * writes the start and channel field, the switch appends the body, and frame::Finish adds ID,
 * checksum and line end. That order matters because the checksum covers what the buffer already
 * holds. The ClsData method feeds it the values and framing read from the record.
 */
#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/command_frame.h"
#include "tessaran/protocol/internal/comment_text.h"
#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace frame {

ClsData::ErrorCode BuildPd3(const ClsData::CmdSetting& command, const Framing& framing,
                            std::string& strret, std::string& comment) {
  // Cleared before the refusals below, so a refused command leaves both outputs empty instead of
  // holding an earlier frame.
  strret.clear();
  comment.clear();
  const int32_t md = command.mode;
  const int32_t ch = command.channel;
  if (ch == ClsData::ChAll) {
    if (md == ClsData::ModeDimmer) return ClsData::InvalidChDimmer;
    if (md == ClsData::ModeLight) return ClsData::InvalidChFlash;
    if (md == ClsData::ModeCheckSettingStatus) return ClsData::InvalidChCheckStatus;
  }
  // Channels 0 to 7 send their own values; all channels send channel 1's (power only).
  const bool perChannel = ch >= ClsData::Ch1 && ch <= ClsData::Ch8;

  // Stays empty for a mode outside the branches below. Such a mode gets no body either, so its
  // frame is "@" with any ID and checksum.
  std::string field;
  if (md == ClsData::ModePowerOnOff && ch == ClsData::ChAll) {
    field = "FF";
  } else if (md >= ClsData::ModeDimmer && md <= ClsData::ModeCheckSettingStatus) {
    // The range test relies on the numeric order of the mode constants: a new mode placed between
    // these two would also send its channel here.
    text::AppendDecimal(field, ch, 2);
  } else if (md == ClsData::ModeCheckOverCurrent || md == ClsData::ModeInitAllChannel) {
    field = "00";
  }
  Begin(strret, field);

  const bool selected = perChannel || (md == ClsData::ModePowerOnOff && ch == ClsData::ChAll);
  switch (md) {
    case ClsData::ModeDimmer:
      if (!selected) break;
      strret.push_back('F');
      text::AppendDecimal(strret, command.dimmer, 3);
      comment.append(phrase::ChannelLabel(ch)).append(phrase::kDimmer);
      text::AppendDecimal(comment, command.dimmer, 3);
      break;
    case ClsData::ModeLight:
      if (!selected) break;
      strret.push_back('S');
      text::AppendDecimal(strret, command.lightMode, 2);
      comment.append(phrase::ChannelLabel(ch))
          .append(phrase::kLight)
          .append(phrase::LightLabel(command.lightMode));
      break;
    case ClsData::ModePowerOnOff:
      if (!selected) break;
      // Power on for all channels gives "@FFL1"; its byte sum is 0x149, so the checksum is "49".
      strret.append(command.powerOnOff == ClsData::TypeOn ? "L1" : "L0");
      comment.append(phrase::ChannelLabel(ch))
          .append(" ")
          .append(phrase::OnOffLabel(command.powerOnOff));
      break;
    case ClsData::ModeCheckSettingStatus:
      strret.push_back('M');
      comment.append(phrase::ChannelLabel(ch)).append(phrase::kSettingStatus);
      break;
    case ClsData::ModeCheckOverCurrent:
      strret.push_back('C');
      comment = phrase::kOverCurrent;
      break;
    case ClsData::ModeInitAllChannel:
      strret.push_back('R');
      comment = phrase::kInitAllChannels;
      break;
    default:
      break;
  }

  std::string id;
  // For other protocols `id` stays empty and Finish adds no ID field.
  if (framing.protocol == ClsData::ProtcolEia485) text::AppendDecimal(id, framing.id, 2);
  Finish(strret, id, framing.checksum);
  return ClsData::NoError;
}

}  // namespace frame

ClsData::ErrorCode ClsData::MakeSendCommandPSB3_PSCC_PD3(std::string& strret,
                                                         std::string& comment) const {
  return frame::BuildPd3(frame::CommandOf(*this, channel()), frame::FramingOf(*this), strret,
                         comment);
}

}  // namespace Tessaran
