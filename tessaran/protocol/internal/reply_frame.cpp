/*
 * Judges a received line by its length and checksum and turns a failure into an error code and
 * comment. TakeLine runs the steps in order: it strips line ends, counts characters, gets the
 * lengths from Expect, has Check give a verdict and has Rejection translate it. The remaining
 * functions read fields at fixed character positions and look up mode rules and refusal texts.
 */
#include "tessaran/protocol/internal/reply_frame.h"

#include <algorithm>

#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::reply {
namespace {

constexpr std::size_t kEia485Pair = 2;
constexpr std::size_t kStart = 1;     // "@"
constexpr std::size_t kChecksum = 2;  // two hex digits
constexpr std::size_t kHeader = frame::kHeaderLength;

}  // namespace

Lengths Expect(std::size_t okLength, bool eia485) {
  // Neither length includes "@" or the checksum; Check adds those. OK length 3 with the ID pair
  // becomes 5, so such a line has 6 characters bare or 8 with a checksum.
  const std::size_t extra = eia485 ? kEia485Pair : 0;
  return {okLength + extra, kRefusalLength + extra};
}

Verdict Check(std::string_view line, std::size_t n, Lengths expected, RuleOrder order) {
  const bool okSummed = n == expected.ok + kStart + kChecksum;
  const bool refusalSummed = n == expected.refusal + kStart + kChecksum;
  const bool bare = n == expected.ok + kStart || n == expected.refusal + kStart;
  // The rules in their order: a length read as carrying a checksum is verified.
  const bool summedFirst = okSummed || (order == RuleOrder::ChecksumFirst && refusalSummed);
  // One length can fit two forms: if expected.ok is expected.refusal + 2, a bare acceptance is as
  // long as a refusal with checksum. ChecksumFirst then verifies it, while the other order takes
  // it as bare.
  if (!summedFirst) {
    if (bare) return Verdict::Bare;
    if (!refusalSummed) return Verdict::BadLength;
  }
  return frame::EndsWithChecksum(line) ? Verdict::Checksummed : Verdict::BadChecksum;
}

std::optional<ErrorCode> Rejection(Verdict verdict, std::string& comment) {
  if (verdict == Verdict::BadChecksum) {
    comment = kChecksumError;
    return ClsData::InvalidRcvChecksum;
  }
  if (verdict == Verdict::BadLength) return TooShort(comment);
  // Both remaining verdicts mean the line is taken, and `comment` is left as it was.
  return std::nullopt;
}

ErrorCode NoReply(std::string& comment, std::string& decision) {
  comment = kNoReply;
  decision = kRejected;
  return ClsData::NoData;
}

ErrorCode TooShort(std::string& comment) {
  comment = kLengthError;
  return ClsData::InvalidRcvLength;
}

std::optional<ErrorCode> TakeLine(std::string& rcvcmd, std::size_t okLength, bool eia485,
                                  std::string& comment, Header header) {
  // Lengths are defined without CR and LF, so this must come before the count. The caller gets its
  // string back shortened.
  frame::RemoveLineEnds(rcvcmd);
  const std::size_t count = text::CharCount(rcvcmd);
  const Verdict verdict = Check(rcvcmd, count, Expect(okLength, eia485), RuleOrder::ChecksumFirst);
  if (auto error = Rejection(verdict, comment)) return error;
  // With OK length 0 the rules let "@" alone, or "@" and a checksum, through: no answer to read.
  if (header == Header::Required && count < kHeader) return TooShort(comment);
  return std::nullopt;
}

std::string_view RefusalText(RefusalTable table, std::string_view number) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Refusal& r) { return r.number == number; });
  // An unlisted number gives empty text, so WriteRefusal still succeeds and its comment is
  // kRefused alone.
  return found == table.end() ? std::string_view{} : found->text;
}

std::optional<std::string_view> ErrorNumber(std::string_view line) {
  return text::CharField(line, 4, 2);
}

bool WriteRefusal(std::string_view line, RefusalTable table, std::string& comment) {
  const auto number = ErrorNumber(line);
  if (!number) return false;
  // The text comes from the table before `comment` changes, so `line` may even be `comment`.
  const std::string_view text = RefusalText(table, *number);
  comment.assign(kRefused).append(text);
  return true;
}

std::string_view ChannelField(std::string_view line) {
  return text::CharField(line, 1, 2).value_or(std::string_view{});
}

std::string_view AnswerLetter(std::string_view line) {
  return text::CharField(line, 3, 1).value_or(std::string_view{});
}

const ModeRule& RuleFor(std::span<const ModeRule> table, int32_t mode, const ModeRule& other) {
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const ModeRule& r) { return r.mode == mode; });
  // The reference is to a table entry or to `other`, so both arguments must outlive its use.
  return found == table.end() ? other : *found;
}

}  // namespace Tessaran::reply
