#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/comment_text.h"
#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {

ClsData::ErrorCode ClsData::MakeSendCommandPSB3_PSCC_PD3(std::string& strret,
                                                         std::string& comment) const {
  strret.clear();
  comment.clear();
  const int32_t md = mode();
  const int32_t ch = channel();
  if (ch == ChAll) {
    if (md == ModeDimmer) return InvalidChDimmer;
    if (md == ModeLight) return InvalidChFlash;
    if (md == ModeCheckSettingStatus) return InvalidChCheckStatus;
  }
  // Channels 0 to 7 pick their own property; all channels pick channel 1's (power only).
  const bool perChannel = ch >= Ch1 && ch <= Ch8;
  const std::size_t index = perChannel ? static_cast<std::size_t>(ch) : 0;

  std::string field;
  if (md == ModePowerOnOff && ch == ChAll) {
    field = "FF";
  } else if (md >= ModeDimmer && md <= ModeCheckSettingStatus) {
    text::AppendDecimal(field, ch, 2);
  } else if (md == ModeCheckOverCurrent || md == ModeInitAllChannel) {
    field = "00";
  }
  frame::Begin(strret, field);

  const bool selected = perChannel || (md == ModePowerOnOff && ch == ChAll);
  switch (md) {
    case ModeDimmer: {
      if (!selected) break;
      const int32_t level = dimmers_[index].load(std::memory_order_relaxed);
      strret.push_back('F');
      text::AppendDecimal(strret, level, 3);
      comment.append(GetChannelStr(ch)).append(phrase::kDimmer);
      text::AppendDecimal(comment, level, 3);
      break;
    }
    case ModeLight: {
      if (!selected) break;
      const int32_t light = lightModes_[index].load(std::memory_order_relaxed);
      strret.push_back('S');
      text::AppendDecimal(strret, light, 2);
      comment.append(GetChannelStr(ch)).append(phrase::kLight).append(GetFlashModeStr(light));
      break;
    }
    case ModePowerOnOff: {
      if (!selected) break;
      const OnOffType state = powerOnOffs_[index].load(std::memory_order_relaxed);
      strret.append(state == TypeOn ? "L1" : "L0");
      comment.append(GetChannelStr(ch)).append(" ").append(GetOnOffStr(state));
      break;
    }
    case ModeCheckSettingStatus:
      strret.push_back('M');
      comment.append(GetChannelStr(ch)).append(phrase::kSettingStatus);
      break;
    case ModeCheckOverCurrent:
      strret.push_back('C');
      comment = phrase::kOverCurrent;
      break;
    case ModeInitAllChannel:
      strret.push_back('R');
      comment = phrase::kInitAllChannels;
      break;
    default:
      break;
  }

  std::string id;
  if (protcol() == ProtcolEia485) text::AppendDecimal(id, idSetting(), 2);
  frame::Finish(strret, id, sumCheckEnable());
  return NoError;
}

}  // namespace Tessaran
