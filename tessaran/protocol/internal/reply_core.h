#pragma once

// Every rule of a reply in one place: for one command, the shape its reply takes, and whether a
// line is that command's answer (accepted, refused with its number, or the value it carries) or
// not (and why). Built from the same tables the decoders read, and counting characters as they
// do, so the host API's attribution and typed values cannot drift from the library's comments.
// The checks that also give the decoders' comments and decisions are in reply_check.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/reply_frame.h"

namespace Tessaran::reply {

// The decoders' OK lengths (channel field, letter, data) per mode.
inline constexpr ModeRule kPd3Rules[] = {
    {ClsData::ModeDimmer, 3, ClsData::InvalidChDimmer, true},
    {ClsData::ModeLight, 3, ClsData::InvalidChDimmer, true},
    {ClsData::ModePowerOnOff, 3, ClsData::NoError, false},
    {ClsData::ModeCheckSettingStatus, 14, ClsData::InvalidChCheckStatus, false},
    {ClsData::ModeCheckOverCurrent, 5, ClsData::NoError, false},
    {ClsData::ModeInitAllChannel, 3, ClsData::NoError, false},
};
inline constexpr ModeRule kPfbrRules[] = {
    {ClsData::ModeDimmer, 3, ClsData::InvalidChDimmer, true},
    {ClsData::ModePowerOnOff, 3, ClsData::InvalidChDimmer, true},
};
// The encoder builds no body for the other modes, so their accepted reply has no data either.
inline constexpr ModeRule kOtherModes = {-1, 0, ClsData::NoError, false};

// One PFBR query as sent bare, and the data its accepted reply carries.
struct QueryRule {
  std::string_view command;
  std::size_t fixedLength;  // characters of data when not unit-sized
  int32_t mode;
  bool unitSized;       // four characters at 10-bit resolution, three otherwise
  bool pairFromRecord;  // the EIA-485 pair is judged by the record, not the argument
};
inline constexpr QueryRule kPfbrQueries[] = {
    {"@00QV", 0, ClsData::ModeKnobStatus, true, false},
    {"@00QF", 0, ClsData::ModeCommandStatus, true, false},
    {"@00V", 3, ClsData::ModeVersionCheck, false, true},
    {"@00QS", 4, ClsData::ModeStatusCheck, false, false},
};
const QueryRule* FindQuery(std::string_view bareCommand);
const QueryRule* QueryOfMode(int32_t mode);
std::size_t DataLength(const QueryRule& query, int32_t unit);

// Fields of an accepted setting-status reply, by character position.
struct Field {
  std::size_t at;
  std::size_t count;
};
inline constexpr Field kStatusLevel = {5, 3};
inline constexpr Field kStatusLight = {10, 2};
inline constexpr Field kStatusPower = {14, 1};
// The over-current code of an accepted reply, and its two values.
inline constexpr Field kOverCurrentCode = {4, 2};
inline constexpr std::string_view kOverCurrentNormal = "00";
inline constexpr std::string_view kOverCurrentAbnormal = "11";

// What the data of an accepted reply must hold to be this command's.
enum class Data {
  None,         // no data
  Status,       // level, light mode and power state
  OverCurrent,  // "00" or "11"
  Digits,       // a decimal value as wide as the data
};

struct Shape {
  // An acceptance and a refusal may be as long as each other's other form (an "O" with checksum
  // beside an "N" without), so each answer letter has lengths of its own.
  std::array<std::size_t, 2> okLengths{};
  std::array<std::size_t, 2> refusalLengths{};
  std::string channel;  // empty: not known, any
  std::string id;       // empty: no ID pair
  std::size_t okData = 0;
  Data data = Data::None;

  bool operator==(const Shape&) const = default;
};

// The shape of the reply to a command of `mode` with `channelField` ("00" where the reply does
// not name a channel).
Shape ShapeFor(int32_t series, int32_t mode, int32_t unit, std::string channelField,
               const std::string& idPair);
// The shape of a network setting's reply (never with an ID pair).
Shape NetworkShape();

// Why a line is not the answer of a command.
enum class Mismatch { None, Length, Channel, Id, Data };

// Whether `line` (without CR LF) is the answer to the command of `shape`, and if not, why.
Mismatch Classify(const Shape& shape, std::string_view line);

// Whether some reply of shape `a` could be read as one of shape `b`: the same ID pair and
// channel field, so at least their refusals look alike.
bool Clash(const Shape& a, const Shape& b);
// Whether an acceptance of shape `a` could be read as one of shape `b`.
bool SameAcceptance(const Shape& a, const Shape& b);

// The ID pair that `line` carries, or nothing when it is too short or has no answer letter.
std::optional<std::string_view> IdPair(const Shape& shape, std::string_view line);

// The answer letter of a line, or '\0'.
char Letter(std::string_view line);

// Typed values of an accepted line, read by character position.
struct StatusFields {
  int level;
  int light;
  bool on;
};
std::optional<StatusFields> ReadStatus(std::string_view line);
// The over-current code, or nothing when it is neither of the two.
std::optional<bool> ReadOverCurrent(std::string_view line);
// The value of `width` decimal digits after the header.
std::optional<int> ReadDigits(std::string_view line, std::size_t width);

}  // namespace Tessaran::reply
