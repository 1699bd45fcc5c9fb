/*
 * Works out what a command's reply must look like and judges lines against that. ShapeFor picks a
 * rule or query by series and mode, and Build turns it into a Shape of lengths, channel, ID pair
 * and data kind. Classify compares a line with the Shape and names the first mismatch. The Read
 * functions extract typed values and also serve Classify as the test that an acceptance carries
 * its data. Positions count characters with "@" at 0, and lines come without CR LF.
 */
#include "tessaran/protocol/internal/reply_core.h"

#include <algorithm>

#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::reply {
namespace {

constexpr std::size_t kHeader = frame::kHeaderLength;
constexpr std::size_t kPair = 2;

std::optional<std::string_view> FieldOf(std::string_view line, Field f) {
  return text::CharField(line, f.at, f.count);
}

std::optional<int> Number(std::optional<std::string_view> field) {
  if (!field) return std::nullopt;
  return text::ParseInt32(*field);
}

// `ok` counts channel field, letter and data, so it must be at least 3 or okData wraps round.
// Setting status has `ok` 14: okData is 11, and the OK lengths are 15 and 17, or 17 and 19 with an
// ID pair.
Shape Build(std::size_t ok, std::string channel, const std::string& idPair, Data data) {
  const std::size_t extra = idPair.empty() ? 0 : kPair;
  Shape s;
  // "@" in front, and an optional two-character checksum at the end.
  s.okLengths = {ok + extra + 1, ok + extra + 3};
  s.refusalLengths = {kRefusalLength + extra + 1, kRefusalLength + extra + 3};
  s.channel = std::move(channel);
  s.id = idPair;
  s.okData = ok - 3;
  s.data = data;
  return s;
}

bool HasData(const Shape& shape, std::string_view line) {
  switch (shape.data) {
    case Data::None:
      return true;
    case Data::Status:
      return ReadStatus(line).has_value();
    case Data::OverCurrent:
      return ReadOverCurrent(line).has_value();
    case Data::Digits:
      return ReadDigits(line, shape.okData).has_value();
  }
  return false;
}

}  // namespace

// The result points into the constant table, so it stays valid. A command with an ID, checksum or
// line end added does not match.
const QueryRule* FindQuery(std::string_view bareCommand) {
  const auto found = std::ranges::find(kPfbrQueries, bareCommand, &QueryRule::command);
  return found == std::end(kPfbrQueries) ? nullptr : &*found;
}

const QueryRule* QueryOfMode(int32_t mode) {
  const auto found = std::ranges::find(kPfbrQueries, mode, &QueryRule::mode);
  return found == std::end(kPfbrQueries) ? nullptr : &*found;
}

std::size_t DataLength(const QueryRule& query, int32_t unit) {
  if (!query.unitSized) return query.fixedLength;
  return unit == ClsData::_10bit ? 4 : 3;
}

Shape ShapeFor(int32_t series, int32_t mode, int32_t unit, std::string channelField,
               const std::string& idPair) {
  if (series == ClsData::PowerSeriesPFBR) {
    if (const QueryRule* q = QueryOfMode(mode)) {
      return Build(DataLength(*q, unit) + 3, std::move(channelField), idPair, Data::Digits);
    }
    const ModeRule& rule = RuleFor(kPfbrRules, mode, kOtherModes);
    // Modes without a rule have OK length 0. Raising it to 3 keeps the subtraction in Build from
    // wrapping and still expects a channel field and letter.
    return Build(std::max<std::size_t>(rule.okLength, 3), std::move(channelField), idPair,
                 Data::None);
  }
  const ModeRule& rule = RuleFor(kPd3Rules, mode, kOtherModes);
  const Data data = mode == ClsData::ModeCheckSettingStatus ? Data::Status
                    : mode == ClsData::ModeCheckOverCurrent ? Data::OverCurrent
                                                            : Data::None;
  return Build(std::max<std::size_t>(rule.okLength, 3), std::move(channelField), idPair, data);
}

Shape NetworkShape() {
  return Build(3, "00", {}, Data::None);
}

bool Clash(const Shape& a, const Shape& b) {
  const bool channel = a.channel.empty() || b.channel.empty() || a.channel == b.channel;
  return channel && a.id == b.id;
}

bool SameAcceptance(const Shape& a, const Shape& b) {
  return Clash(a, b) && a.okLengths == b.okLengths;
}

char Letter(std::string_view line) {
  const auto letter = text::CharField(line, 3, 1);
  return letter && letter->size() == 1 ? letter->front() : '\0';
}

std::optional<std::string_view> IdPair(const Shape& shape, std::string_view line) {
  std::size_t at = 0;
  if (Letter(line) == 'O') {
    // The pair follows the data: position 15 for a setting status with its 11 characters.
    at = kHeader + shape.okData;
  } else if (Letter(line) == 'N') {
    // A refusal has a two-character error number here, whatever data the command's acceptance
    // carries, so its pair is at 6.
    at = kHeader + 2;
  } else {
    return std::nullopt;
  }
  return text::CharField(line, at, kPair);
}

Mismatch Classify(const Shape& shape, std::string_view line) {
  const std::size_t n = text::CharCount(line);
  const auto fits = [n](const auto& lengths) {
    return std::ranges::find(lengths, n) != lengths.end();
  };
  const char letter = Letter(line);
  // A line with another letter may fit either set, so Mismatch::None does not by itself mean
  // accepted or refused; Letter tells which.
  const bool length = letter == 'O'   ? fits(shape.okLengths)
                      : letter == 'N' ? fits(shape.refusalLengths)
                                      : fits(shape.okLengths) || fits(shape.refusalLengths);
  if (!length) return Mismatch::Length;
  if (!shape.channel.empty() && text::CharField(line, 1, 2) != shape.channel) {
    return Mismatch::Channel;
  }
  if (!shape.id.empty()) {
    const auto pair = IdPair(shape, line);
    if (pair && *pair != shape.id) return Mismatch::Id;
  }
  // An acceptance without the data its command's reply carries answers some other command.
  if (letter == 'O' && !HasData(shape, line)) return Mismatch::Data;
  return Mismatch::None;
}

std::optional<StatusFields> ReadStatus(std::string_view line) {
  // Characters between the fields are not looked at. With "128" at 5 to 7, "03" at 10 to 11 and
  // "1" at 14, the result is level 128, light mode 3, on.
  const auto level = Number(FieldOf(line, kStatusLevel));
  const auto light = Number(FieldOf(line, kStatusLight));
  const auto power = FieldOf(line, kStatusPower);
  if (!level || !light || *light < ClsData::Always || *light > ClsData::_40ms) return std::nullopt;
  if (!power || (*power != "0" && *power != "1")) return std::nullopt;
  return StatusFields{*level, *light, *power == "1"};
}

std::optional<bool> ReadOverCurrent(std::string_view line) {
  // A line too short for the code gives an empty optional, which equals neither text, so the
  // result is nothing.
  const auto code = FieldOf(line, kOverCurrentCode);
  if (code == kOverCurrentNormal) return false;
  if (code == kOverCurrentAbnormal) return true;
  return std::nullopt;
}

std::optional<int> ReadDigits(std::string_view line, std::size_t width) {
  if (width == 0) return std::nullopt;
  return Number(text::CharField(line, kHeader, width));
}

}  // namespace Tessaran::reply
