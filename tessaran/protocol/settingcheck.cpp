#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/frame.h"
#include "tessaran/protocol/internal/reply_check.h"
#include "tessaran/protocol/internal/reply_core.h"
#include "tessaran/protocol/internal/reply_frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace reply {
namespace {

constexpr std::string_view kNoData = "데이터가 없습니다";
constexpr std::string_view kUnexpected = "이상 명령 오류";
constexpr std::size_t kHeader = frame::kHeaderLength;
constexpr std::size_t kPair = 2;
constexpr std::size_t kChecksum = 2;

// Leaves in `line` the data of an accepted reply: what follows the header, without the
// checksum (already verified) and without the EIA-485 pair; false, with `line` untouched, when
// it cannot hold the pair. The line has passed the length rules, so it holds the header and
// any checksum it claims. Cut in place, so the line keeps its storage.
bool KeepAcceptedData(std::string& line, std::size_t count, bool checksummed,
                      std::size_t dataLength, bool withPair) {
  const std::size_t begin = text::ByteOffset(line, kHeader);
  if (begin == std::string_view::npos) return false;
  const std::size_t chars = count - kHeader - (checksummed ? kChecksum : 0);
  const std::string_view data = text::CharSubstr(std::string_view(line).substr(begin), 0, chars);
  std::size_t keep = data.size();  // bytes kept from `begin`
  std::size_t drop = 0;            // bytes of the pair after them
  if (withPair) {
    if (text::CharCount(data) < dataLength + kPair) return false;
    keep = text::CharSubstr(data, 0, dataLength).size();
    drop = data.size() - keep - text::CharSubstr(data, dataLength + kPair).size();
  }
  line.erase(begin + data.size());
  line.erase(begin + keep, drop);
  line.erase(0, begin);
  return true;
}

}  // namespace

ErrorCode ReadQueryReply(std::string& rcvcmd, const QueryRule* query, int32_t unit,
                         bool recordEia485, bool eia485) {
  if (rcvcmd.empty()) {
    rcvcmd = kNoData;
    return ClsData::NoData;
  }
  const std::size_t dataLength = query ? DataLength(*query, unit) : 0;
  const std::size_t okLength = query ? dataLength + 3 : 0;
  frame::RemoveLineEnds(rcvcmd);
  const std::size_t count = text::CharCount(rcvcmd);
  const Verdict verdict = Check(rcvcmd, count, Expect(okLength, recordEia485), RuleOrder::OkFirst);
  // This reader answers through the line alone: no comment for a rejected one.
  if (verdict == Verdict::BadChecksum) return ClsData::InvalidRcvChecksum;
  if (verdict == Verdict::BadLength || count < kHeader) return ClsData::InvalidRcvLength;
  if (!query) {
    rcvcmd = kUnexpected;
    return ClsData::NoError;
  }
  const std::string_view answer = AnswerLetter(rcvcmd);
  if (answer == "O") {
    const bool withPair = query->pairFromRecord ? recordEia485 : eia485;
    const bool checksummed = verdict == Verdict::Checksummed;
    if (!KeepAcceptedData(rcvcmd, count, checksummed, dataLength, withPair)) {
      return ClsData::InvalidRcvLength;
    }
    return ClsData::NoError;
  }
  if (answer == "N") {
    const auto number = ErrorNumber(rcvcmd);
    if (!number) return ClsData::InvalidRcvLength;
    const std::string_view text = RefusalText(kStandardRefusals, *number);
    if (!text.empty()) rcvcmd = text;
    return ClsData::NoError;
  }
  rcvcmd = kUnexpected;
  return ClsData::NoError;
}

}  // namespace reply

ClsData::ErrorCode ClsData::CheckReceiveCommand_settingcheck(std::string& rcvcmd,
                                                             const std::string& sendcmd,
                                                             ProtcolType protcolSet) const {
  return reply::ReadQueryReply(rcvcmd, reply::FindQuery(sendcmd), unit(),
                               protcol() == ProtcolEia485, protcolSet == ProtcolEia485);
}

}  // namespace Tessaran
