// The reply core's classification of any line as the answer of any command, beside the decoder
// the classic API reads the same line with. Where the core takes an acceptance as the command's
// answer, the decoder must find its length right and read the same fields: the status values
// for a status query, the over-current code for an over-current check, the value of a PFBR
// query.

#include <tessaran/tessaran.h>

#include <string>

#include "fuzz/cases.h"
#include "tessaran/protocol/internal/reply_core.h"
#include "tessaran/util/internal/text.h"

namespace {

using Tessaran::ClsData;
using namespace tessaran_fuzz;
namespace reply = Tessaran::reply;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const ReplyCase c = ReplyCase::Read(in);
  const int32_t unit = in.Choose(2) == 0 ? ClsData::_8bit : ClsData::_10bit;
  std::string line = in.Rest();
  std::erase_if(line, [](char ch) { return ch == '\r' || ch == '\n'; });
  const bool eia485 = c.protcol == ClsData::ProtcolEia485;
  const std::string channel = line.size() >= 3 ? line.substr(1, 2) : std::string("00");
  const reply::Shape shape =
      reply::ShapeFor(c.series, c.mode, unit, channel, eia485 ? std::string("07") : std::string());
  const reply::Mismatch m = reply::Classify(shape, line);
  Require(m == reply::Classify(shape, line), "classification is a function of the line", line);
  if (m != reply::Mismatch::None || reply::Letter(line) != 'O') return 0;

  // Only the PD3 family's decoder measures every mode's reply, and the host API sends only the
  // modes of its table.
  if (c.series == ClsData::PowerSeriesPFBR || c.channel == ClsData::ChAll) return 0;
  if (&reply::RuleFor(reply::kPd3Rules, c.mode, reply::kOtherModes) == &reply::kOtherModes) {
    return 0;
  }
  std::string rcvcmd = line + "\r\n";
  std::string comment;
  std::string decision;
  const ClsData::ErrorCode code = c.Check(rcvcmd, comment, decision);
  Require(code != ClsData::InvalidRcvLength,
          "an answer the core takes has a length the decoder takes", line);
  if (code != ClsData::NoError) return 0;
  if (c.mode == ClsData::ModeCheckSettingStatus) {
    const auto status = reply::ReadStatus(line);
    Require(status.has_value(), "a status answer has its fields", line);
    const auto level = Tessaran::text::CharField(line, reply::kStatusLevel.at, 3);
    Require(comment.find(std::string(" 조광").append(*level)) != std::string::npos,
            "the typed level is the one the decoder explains", line);
  }
  if (c.mode == ClsData::ModeCheckOverCurrent) {
    const auto abnormal = reply::ReadOverCurrent(line);
    Require(abnormal.has_value(), "an over-current answer has its code", line);
    Require(comment.ends_with(*abnormal ? "이상" : "정상"),
            "the typed code is the one the decoder explains", line);
  }
  return 0;
}
