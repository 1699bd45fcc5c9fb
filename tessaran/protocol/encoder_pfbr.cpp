#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

struct PfbrQuery {
  ClsData::ModeType mode;
  std::string_view body;
  std::string_view comment;
};

constexpr PfbrQuery kQueries[] = {
    {ClsData::ModeKnobStatus, "QV", "L1 조작 노브 값 "},
    {ClsData::ModeCommandStatus, "QF", "L1 명령 설정 "},
    {ClsData::ModeVersionCheck, "V", "L1 버전 "},
    {ClsData::ModeStatusCheck, "QS", "L1 상태 "},
};

}  // namespace

ClsData::ErrorCode ClsData::MakeSendCommandPFBR(std::string& strret, std::string& comment) const {
  strret.clear();
  comment.clear();
  frame::Begin(strret, "00");
  const int32_t md = mode();
  if (md == ModeDimmer) {
    const int32_t level = dimmer();
    // At 8 bits the controller takes at most 255; larger levels are sent as the maximum.
    const bool tenBit = unit() == _10bit;
    const int32_t sent = tenBit || level < 256 ? level : 255;
    const int width = tenBit ? 4 : 3;
    strret.push_back('F');
    text::AppendDecimal(strret, sent, width);
    comment.append("L1 조광 ");
    text::AppendDecimal(comment, sent, width);
  } else if (md == ModePowerOnOff) {
    const OnOffType state = powerOnOff();
    strret.append(state == TypeOn ? "L1" : "L0");
    comment.append("L1 ").append(GetOnOffStr(state));
  } else {
    for (const PfbrQuery& q : kQueries) {
      if (q.mode != md) continue;
      strret.append(q.body);
      comment.append(q.comment);
    }
  }
  frame::Finish(strret, protcol() == ProtcolEia485 ? "0" : "", sumCheckEnable());
  return NoError;
}

}  // namespace Tessaran
