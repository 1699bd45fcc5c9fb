#pragma once

// The reply line every check shares: "@", channel field, answer letter, data or a two-digit
// error number, the EIA-485 pair, an optional checksum. Positions count characters of the line
// after its CR and LF have gone.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaran/protocol/cls_data.h"

namespace Tessaran::reply {

using ErrorCode = ClsData::ErrorCode;

inline constexpr std::string_view kAccepted = "○";  // U+25CB
inline constexpr std::string_view kRejected = "×";  // U+00D7

inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kRefused = "NG ";
inline constexpr std::string_view kNoReply = "시간";
inline constexpr std::string_view kChecksumError = "수신 체크섬 오류";
inline constexpr std::string_view kLengthError = "수신 명령 길이 오류";
inline constexpr std::string_view kAllChannels = "전 채널 지정할 수없는";

// Lengths without "@", checksum and line end: an accepted reply's, and a refusal's.
struct Lengths {
  std::size_t ok;
  std::size_t refusal;
};

inline constexpr std::size_t kRefusalLength = 5;  // channel field, letter, error number

// EIA-485 replies carry a two-character pair after the data, so both lengths grow by two.
Lengths Expect(std::size_t okLength, bool eia485);

// Which length the rules try first when one length fits two readings.
enum class RuleOrder {
  ChecksumFirst,  // either length + checksum, then either length bare
  OkFirst,        // OK + checksum, either length bare, then refusal + checksum
};

enum class Verdict { Bare, Checksummed, BadChecksum, BadLength };

// Measures `line` (already without CR and LF, `count` characters long) and verifies its
// checksum when the length says it has one.
Verdict Check(std::string_view line, std::size_t count, Lengths expected, RuleOrder order);

// The code and comment for a verdict that rejects the line; nothing when it may be read.
std::optional<ErrorCode> Rejection(Verdict verdict, std::string& comment);

// An empty reply: nothing arrived in time to explain.
ErrorCode NoReply(std::string& comment, std::string& decision);

// A line that passed the rules but lacks a field its reader needs.
ErrorCode TooShort(std::string& comment);

// Whether TakeLine demands the channel field and answer letter after stripping. The PD3 family
// reads them from the shortened line; PFBR has read its letter from the line as received.
enum class Header { Required, AsReceived };

// Removes CR and LF from `rcvcmd`, applies the rules with checksum lengths first and, when asked,
// demands the channel field and answer letter. Returns the error to report, or nothing.
std::optional<ErrorCode> TakeLine(std::string& rcvcmd, std::size_t okLength, bool eia485,
                                  std::string& comment, Header header = Header::Required);

struct Refusal {
  std::string_view number;
  std::string_view text;
};
using RefusalTable = std::span<const Refusal>;

inline constexpr Refusal kStandardRefusals[] = {
    {"01", "명령 불량 오류"}, {"02", "체크섬 오류"}, {"03", "설정 범위를 벗어난 오류"}};
inline constexpr Refusal kPfbrRefusals[] = {{"01", "명령 불량 오류"},
                                            {"03", "설정 범위를 벗어난 오류"}};
inline constexpr Refusal kPfbrEia485Refusals[] = {
    {"00", "명령 오류"}, {"01", "체크섬 오류"}, {"02", "통신 오류"}, {"03", "설정 값 범위 오류"}};

// The text for an error number; empty when the table does not list it.
std::string_view RefusalText(RefusalTable table, std::string_view number);

// The error number at positions 4 and 5; nothing when the line ends sooner.
std::optional<std::string_view> ErrorNumber(std::string_view line);

// Writes "NG " and the table's text for the line's error number into `comment`, reusing its
// storage; false, with `comment` untouched, when the line has no error number.
bool WriteRefusal(std::string_view line, RefusalTable table, std::string& comment);

// Channel field and answer letter of a line that TakeLine accepted.
std::string_view ChannelField(std::string_view line);
std::string_view AnswerLetter(std::string_view line);

// How a decoder treats one command mode: the OK length, the code that refuses all channels
// (NoError when they are allowed) and whether an "FF" channel field is out of range.
struct ModeRule {
  int32_t mode;
  std::size_t okLength;
  ErrorCode allChannels;
  bool refusesAllChannelsField;
};

// The rule of `mode`, or `other` when the table has none.
const ModeRule& RuleFor(std::span<const ModeRule> table, int32_t mode, const ModeRule& other);

}  // namespace Tessaran::reply
