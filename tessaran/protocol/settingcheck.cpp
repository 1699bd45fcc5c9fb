#include <algorithm>

#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/frame.h"
#include "tessaran/protocol/reply_frame.h"
#include "tessaran/util/text.h"

namespace Tessaran {
namespace {

constexpr std::string_view kNoData = "데이터가 없습니다";
constexpr std::string_view kUnexpected = "이상 명령 오류";
constexpr std::size_t kHeader = 4;  // "@", channel field, answer letter
constexpr std::size_t kPair = 2;
constexpr std::size_t kChecksum = 2;

// One PFBR query as sent bare, and the data its accepted reply carries.
struct Query {
  std::string_view command;
  std::size_t fixedLength;  // characters of data when not unit-sized
  bool unitSized;           // four characters at 10-bit resolution, three otherwise
  bool pairFromRecord;      // the EIA-485 pair is judged by the record, not the argument
};

constexpr Query kQueries[] = {
    {"@00QV", 0, true, false},
    {"@00QF", 0, true, false},
    {"@00V", 3, false, true},
    {"@00QS", 4, false, false},
};

const Query* FindQuery(std::string_view sendcmd) {
  const auto found = std::find_if(std::begin(kQueries), std::end(kQueries),
                                  [&](const Query& q) { return q.command == sendcmd; });
  return found == std::end(kQueries) ? nullptr : &*found;
}

std::size_t DataLength(const Query& query, int32_t unit) {
  if (!query.unitSized) return query.fixedLength;
  return unit == ClsData::_10bit ? 4 : 3;
}

// The data of an accepted reply: what follows the header, without the checksum (already
// verified) and without the EIA-485 pair. Nothing when the line cannot hold the pair. The
// line has passed the length rules, so it holds the header and any checksum it claims.
std::optional<std::string> AcceptedData(std::string_view line, bool checksummed,
                                        std::size_t dataLength, bool withPair) {
  const std::size_t count = text::CharCount(line) - kHeader - (checksummed ? kChecksum : 0);
  std::string data(text::CharSubstr(line, kHeader, count));
  if (!withPair) return data;
  if (text::CharCount(data) < dataLength + kPair) return std::nullopt;
  return std::string(text::CharSubstr(data, 0, dataLength))
      .append(text::CharSubstr(data, dataLength + kPair));
}

}  // namespace

ClsData::ErrorCode ClsData::CheckReceiveCommand_settingcheck(std::string& rcvcmd,
                                                             const std::string& sendcmd,
                                                             ProtcolType protcolSet) const {
  if (rcvcmd.empty()) {
    rcvcmd = kNoData;
    return NoData;
  }
  const Query* query = FindQuery(sendcmd);
  const std::size_t dataLength = query ? DataLength(*query, unit()) : 0;
  const std::size_t okLength = query ? dataLength + 3 : 0;
  const bool recordEia485 = protcol() == ProtcolEia485;
  frame::RemoveLineEnds(rcvcmd);
  const reply::Verdict verdict =
      reply::Check(rcvcmd, reply::Expect(okLength, recordEia485), reply::RuleOrder::OkFirst);
  std::string noComment;  // this reader answers through the line alone
  if (auto error = reply::Rejection(verdict, noComment)) return *error;
  if (text::CharCount(rcvcmd) < kHeader) return InvalidRcvLength;
  if (!query) {
    rcvcmd = kUnexpected;
    return NoError;
  }
  const std::string_view answer = reply::AnswerLetter(rcvcmd);
  if (answer == "O") {
    const bool withPair = query->pairFromRecord ? recordEia485 : protcolSet == ProtcolEia485;
    auto data = AcceptedData(rcvcmd, verdict == reply::Verdict::Checksummed, dataLength, withPair);
    if (!data) return InvalidRcvLength;
    rcvcmd = std::move(*data);
    return NoError;
  }
  if (answer == "N") {
    const auto number = reply::ErrorNumber(rcvcmd);
    if (!number) return InvalidRcvLength;
    const std::string_view text = reply::RefusalText(reply::kStandardRefusals, *number);
    if (!text.empty()) rcvcmd = text;
    return NoError;
  }
  rcvcmd = kUnexpected;
  return NoError;
}

}  // namespace Tessaran
