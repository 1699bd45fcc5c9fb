// The transport's codecs and the text helpers on any bytes. The UTF-8 decoder is compared with
// a decoder written here from the code-point ranges (one U+FFFD per maximal invalid subpart),
// the Shift_JIS encoder is decoded again with iconv, and the character helpers must agree with
// each other on every split of the text.

#include <iconv.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/cases.h"
#include "tessaran/transport/internal/text_codec.h"
#include "tessaran/util/internal/text.h"

namespace {

using namespace tessaran_fuzz;
namespace text = Tessaran::text;

// U+FFFD as its three UTF-8 bytes. It is valid UTF-8 itself, so decoding a second time leaves it
// alone.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether some well-formed sequence of n bytes begins with `prefix`.
bool CanComplete(std::string_view prefix, std::size_t n) {
  // ReferenceDecode passes n as 1 for the bytes 0x80 to 0xBF, which cannot begin a character.
  if (n < 2) return false;
  if (prefix.size() == 1) {
    // Which second bytes are allowed depends on the lead: E0 needs A0 or above, ED needs 9F or
    // below. All 64 are therefore tried. Leads such as C0 or F5 find none and so begin nothing.
    for (int second = 0x80; second <= 0xBF; ++second) {
      std::string candidate(prefix);
      candidate.push_back(static_cast<char>(second));
      candidate.append(n - 2, '\x80');
      if (IsValidUtf8(candidate)) return true;
    }
    return false;
  }
  // From the third byte on, every value from 0x80 to 0xBF is allowed, so 0x80 can stand in for the
  // bytes still to come. With a prefix of n bytes nothing is added and the sequence itself is
  // tested.
  std::string candidate(prefix);
  candidate.append(n - prefix.size(), '\x80');
  return IsValidUtf8(candidate);
}

std::string ReferenceDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t longest = 0;
    // Finds the longest prefix that could still become a character. For E2 82 41, n is 3 and the
    // lengths 1 and 2 pass but 3 does not, so E2 82 becomes one U+FFFD and 41 is read next as "A".
    // For ED A0 80 only the lead passes, and the two bytes after it are replaced one by one, which
    // gives three.
    for (std::size_t k = 1; k <= n && i + k <= s.size() && CanComplete(s.substr(i, k), n); ++k) {
      longest = k;
    }
    if (longest == n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      // A byte that can begin nothing leaves longest at 0; at least one byte must be skipped or
      // the loop would stand still.
      i += std::max<std::size_t>(longest, 1);
    }
  }
  return out;
}

// Code page 932 back to UTF-8; nothing when the bytes are not valid there.
std::optional<std::string> FromCp932(const std::string& bytes) {
  const iconv_t cd = ::iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) Fail("iconv knows CP932", bytes);
  // Four bytes of room for each input byte are more than the conversion can need, so a failure of
  // iconv means bad input and not a full buffer.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t r = ::iconv(cd, &in, &inLeft, &to, &toLeft);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::nullopt;
  // toLeft is the room iconv did not use, so this cuts the text to what was written.
  out.resize(out.size() - toLeft);
  return out;
}

std::optional<int32_t> ReferenceParse(std::string_view s) {
  // strchr also finds the terminating zero of its list, so without the second test a zero byte
  // would count as space.
  const auto space = [](char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  // A number too large for 64 bits sets the error, and text after the digits, as in "12a", leaves
  // end short of the end.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // The negative side reaches one further: "-2147483648" is a number, "2147483648" is not.
  if (magnitude > (negative ? 2147483648ULL : 2147483647ULL)) return std::nullopt;
  // The sign is applied in 64 bits because 2147483648 does not fit an int32_t before it is
  // negated.
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                       : static_cast<int64_t>(magnitude));
}

void CheckDecoder(const std::string& bytes) {
  const std::string decoded = Tessaran::transport::DecodeUtf8Lossy(bytes);
  Require(decoded == ReferenceDecode(bytes), "decoding replaces each maximal subpart", bytes);
  Require(IsValidUtf8(decoded), "decoding gives valid UTF-8", bytes);
  Require(Tessaran::transport::DecodeUtf8Lossy(decoded) == decoded, "decoding is idempotent",
          bytes);
  // The encoder is given the decoded text, not the raw bytes, so its input is valid UTF-8 by the
  // check above.
  const std::string encoded = Tessaran::transport::EncodeShiftJis(decoded);
  if (text::IsAscii(decoded)) Require(encoded == decoded, "ASCII goes out unchanged", bytes);
  const auto back = FromCp932(encoded);
  Require(back.has_value(), "the encoder writes valid code page 932", bytes);
  // Only the counts are compared, so a character that code page 932 lacks may be replaced, but not
  // dropped or written as several.
  Require(text::CharCount(*back) == text::CharCount(decoded),
          "every character goes out as one character", bytes);
}

void CheckCharacters(const std::string& s, std::size_t k) {
  const std::size_t n = text::CharCount(s);
  Require(text::ByteOffset(s, n) == s.size(), "the count reaches the end", s);
  Require(text::ByteOffset(s, n + 1) == std::string_view::npos, "nothing lies past the end", s);
  // Brings any index to one of the n + 1 places where the text can be split, both ends included:
  // with 3 characters, 10 becomes 10 % 4 = 2.
  k = n == 0 ? 0 : k % (n + 1);
  const std::string_view head = text::CharSubstr(s, 0, k);
  const std::string_view tail = text::CharSubstr(s, k);
  Require(std::string(head) + std::string(tail) == s, "a split loses nothing", s);
  Require(text::CharCount(head) == k && text::CharCount(tail) == n - k, "a split counts", s);
  const std::string_view suffix = text::CharSuffix(s, k);
  Require(s.ends_with(suffix) && text::CharCount(suffix) == k, "a suffix has its count", s);
  for (std::size_t width = 0; width < 4; ++width) {
    const auto field = text::CharField(s, k, width);
    // Checked in both directions: with 5 characters and k at 3, the widths 0 to 2 must give a
    // field and 3 must give none.
    Require(field.has_value() == (k + width <= n), "a field is there exactly when it fits", s);
    if (field) Require(text::CharCount(*field) == width, "a field has its width", s);
  }
}

void CheckNumbers(const std::string& s, int width) {
  Require(text::ParseInt32(s) == ReferenceParse(s), "numbers read as written", s);
  int64_t value = 0;
  // The first eight bytes of the text serve as the number; a shorter text leaves the other bytes
  // zero.
  std::memcpy(&value, s.data(), std::min(s.size(), sizeof value));
  const std::string formatted = text::FormatDecimal(value, width);
  // Negating in unsigned arithmetic keeps the lowest int64_t value defined, whose magnitude has no
  // signed form.
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string expected = std::to_string(magnitude);
  // The width counts digits only and the sign goes in front afterwards, so -5 with width 3 is
  // "-005". A number longer than the width is not cut.
  if (expected.size() < static_cast<std::size_t>(width)) {
    expected.insert(0, static_cast<std::size_t>(width) - expected.size(), '0');
  }
  if (value < 0) expected.insert(0, "-");
  Require(formatted == expected, "numbers are written zero-padded", s);
  // Keeps the low 32 bits, so the value is in the range ParseInt32 accepts and must survive the
  // round trip, padding included.
  const auto small = static_cast<int32_t>(value);
  Require(text::ParseInt32(text::FormatDecimal(small, width)) == small,
          "a written number reads back", s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const TextCase c = TextCase::Read(in);
  const std::string bytes = in.Rest();
  CheckDecoder(bytes);
  CheckCharacters(bytes, static_cast<std::size_t>(c.index));
  CheckNumbers(bytes, c.width);
  return 0;
}
