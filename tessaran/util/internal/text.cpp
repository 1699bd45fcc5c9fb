/*
 * Decodes UTF-8 strictly and converts integers to and from decimal text. DecodeUtf8 takes the
 * length and the second byte's range from LeadOf, then checks later bytes with IsContinuation;
 * malformed input yields an invalid character, not an error. The number helpers use no locale.
 */
#include "tessaran/util/internal/text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace Tessaran::text {
namespace {

bool IsContinuation(unsigned char c) {
  return (c & 0xC0U) == 0x80U;
}

// Allowed range of the second byte for a given lead byte (Unicode table 3-7); this rules out
// overlong forms, surrogates and code points above U+10FFFF in one place.
struct LeadInfo {
  std::size_t length;
  unsigned char lo;
  unsigned char hi;
};

// Length 0 marks a byte that cannot start a sequence: a continuation byte, 0xC0, 0xC1, or anything
// above 0xF4.
LeadInfo LeadOf(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadInfo info = LeadOf(lead);
  if (info.length == 0) return {0, 1, false};
  // Keeps the lead byte's payload bits: five for length 2, four for 3, three for 4. E2 82 AC
  // starts as 2, becomes 0x82, then 0x20AC.
  char32_t cp = lead & (0xFFU >> (info.length + 1));
  for (std::size_t i = 1; i < info.length; ++i) {
    if (pos + i >= s.size()) return {0, i, false};
    const auto c = static_cast<unsigned char>(s[pos + i]);
    const bool ok = i == 1 ? (c >= info.lo && c <= info.hi) : IsContinuation(c);
    // The offending byte is left out of the length, since it may start a valid character itself.
    if (!ok) return {0, i, false};
    cp = (cp << 6U) | (c & 0x3FU);
  }
  return {cp, info.length, true};
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string_view CharSuffix(std::string_view s, std::size_t count) {
  // Characters vary in width, so the start is found by counting from the front.
  const std::size_t total = CharCount(s);
  return total <= count ? s : CharSubstr(s, total - count);
}

void AppendDecimal(std::string& out, int64_t value, int width) {
  // Work on the magnitude as unsigned so INT64_MIN has no overflow.
  const bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Digits from the back of a buffer, then one append: this runs for every frame.
  std::array<char, 24> digits{};
  std::size_t first = digits.size();
  // The body runs at least once, so zero still gives one digit.
  do {
    digits[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) out.push_back('-');
  const std::size_t n = digits.size() - first;
  const auto pad = static_cast<std::size_t>(std::max(width, 0));
  // The sign is not counted in the width: -5 at width 3 gives "-005".
  if (pad > n) out.append(pad - n, '0');
  out.append(digits.data() + first, n);
}

std::string FormatDecimal(int64_t value, int width) {
  std::string out;
  AppendDecimal(out, value, width);
  return out;
}

std::optional<int32_t> ParseInt32(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  s = s.substr(b, e - b);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  // One above the int32 maximum, so the magnitude of -2147483648 gets through; the positive
  // 2147483648 is refused after the sign is applied.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits ends here before int64 can overflow.
    if (value > kLimit) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace Tessaran::text
