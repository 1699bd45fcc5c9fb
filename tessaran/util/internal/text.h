#pragma once

// Text helpers shared by the protocol and the transport. Texts are UTF-8; a "character" is a
// Unicode code point, and a byte that belongs to no valid sequence is a character of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tessaran::text {

struct Utf8Char {
  char32_t codePoint;  // meaningful only when valid
  std::size_t length;  // bytes taken; for an invalid start, the maximal invalid subsequence
  bool valid;
};

// Decodes the character starting at byte `pos` (which must be < s.size()).
Utf8Char DecodeUtf8(std::string_view s, std::size_t pos);

// Byte length of the character at `pos` as counted here: an invalid byte counts alone.
inline std::size_t CharBytes(std::string_view s, std::size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return 1;
  const Utf8Char d = DecodeUtf8(s, pos);
  return d.valid ? d.length : 1;
}

bool IsAscii(std::string_view s);

// The helpers below run on every reply and command line, so they are inline: an ASCII byte
// costs one compare, and only other bytes reach the decoder.

// Number of characters in `s`.
inline std::size_t CharCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += CharBytes(s, pos)) ++count;
  return count;
}

// Byte offset of character number `index`; s.size() when index equals the count, npos beyond.
inline std::size_t ByteOffset(std::string_view s, std::size_t index) {
  std::size_t pos = 0;
  for (; index > 0; --index) {
    if (pos >= s.size()) return std::string_view::npos;
    pos += CharBytes(s, pos);
  }
  return pos;
}

// Up to `count` characters starting at character `pos` (empty when pos is past the end).
inline std::string_view CharSubstr(std::string_view s, std::size_t pos,
                                   std::size_t count = std::string_view::npos) {
  const std::size_t begin = ByteOffset(s, pos);
  if (begin == std::string_view::npos) return {};
  std::size_t end = begin;
  for (; count > 0 && end < s.size(); --count) end += CharBytes(s, end);
  return s.substr(begin, end - begin);
}

// The last `count` characters (all of `s` when it has fewer).
std::string_view CharSuffix(std::string_view s, std::size_t count);

// Exactly `count` characters starting at character `pos`, or nothing when `s` ends sooner: a
// fixed-width field is either all there or absent.
inline std::optional<std::string_view> CharField(std::string_view s, std::size_t pos,
                                                 std::size_t count) {
  const std::size_t begin = ByteOffset(s, pos);
  if (begin == std::string_view::npos) return std::nullopt;
  std::size_t end = begin;
  for (; count > 0; --count) {
    if (end >= s.size()) return std::nullopt;
    end += CharBytes(s, end);
  }
  return s.substr(begin, end - begin);
}

// Appends `value` in decimal with at least `width` digits: a longer number keeps all its digits,
// a negative one is "-" followed by the zero-padded magnitude ("-01" for -1 at width 2).
void AppendDecimal(std::string& out, int64_t value, int width);
std::string FormatDecimal(int64_t value, int width);

// A signed decimal integer: optional white space around it, at most one leading sign, digits
// only in between. A value outside int32 is not a number.
std::optional<int32_t> ParseInt32(std::string_view s);

}  // namespace Tessaran::text
