/*
 * Builds the bytes and Korean comment of one command for the single-channel series. BuildPfbr
 * fixes the channel field at "00", appends a dimmer, power or query body, and lets frame::Finish
 * close the line, so the checksum covers the ID field too. A mode that matches none of these still
 * yields a finished frame, with no body and an empty comment.
 */
#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/command_frame.h"
#include "tessaran/protocol/internal/comment_text.h"
#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

struct PfbrQuery {
  ClsData::ModeType mode;
  std::string_view body;
  std::string_view comment;
};

// Each body put after "@00" must equal the bare command of the same mode in kPfbrQueries, as "QV"
// does "@00QV", because FindQuery looks queries up by that text.
constexpr PfbrQuery kQueries[] = {
    {ClsData::ModeKnobStatus, "QV", "L1 조작 노브 값 "},
    {ClsData::ModeCommandStatus, "QF", "L1 명령 설정 "},
    {ClsData::ModeVersionCheck, "V", "L1 버전 "},
    {ClsData::ModeStatusCheck, "QS", "L1 상태 "},
};

}  // namespace

namespace frame {

ClsData::ErrorCode BuildPfbr(const ClsData::CmdSetting& command, const Framing& framing,
                             std::string& strret, std::string& comment) {
  strret.clear();
  comment.clear();
  Begin(strret, "00");
  const int32_t md = command.mode;
  if (md == ClsData::ModeDimmer) {
    const int32_t level = command.dimmer;
    // At 8 bits the controller takes at most 255; larger levels are sent as the maximum.
    const bool tenBit = framing.unit == ClsData::_10bit;
    // A level of 300 at 8 bits goes out as "F255", and the comment shows 255 too; at 10 bits 300
    // is kept and written four wide.
    const int32_t sent = tenBit || level < 256 ? level : 255;
    const int width = tenBit ? 4 : 3;
    strret.push_back('F');
    text::AppendDecimal(strret, sent, width);
    comment.append("L1 조광 ");
    text::AppendDecimal(comment, sent, width);
  } else if (md == ClsData::ModePowerOnOff) {
    const ClsData::OnOffType state = command.powerOnOff;
    strret.append(state == ClsData::TypeOn ? "L1" : "L0");
    comment.append("L1 ").append(phrase::OnOffLabel(state));
  } else {
    for (const PfbrQuery& q : kQueries) {
      if (q.mode != md) continue;
      strret.append(q.body);
      comment.append(q.comment);
    }
  }
  Finish(strret, framing.protocol == ClsData::ProtcolEia485 ? "0" : "", framing.checksum);
  return ClsData::NoError;
}

}  // namespace frame

ClsData::ErrorCode ClsData::MakeSendCommandPFBR(std::string& strret, std::string& comment) const {
  // The series has one channel: its values are always channel 1's.
  return frame::BuildPfbr(frame::CommandOf(*this, Ch1), frame::FramingOf(*this), strret, comment);
}

}  // namespace Tessaran
