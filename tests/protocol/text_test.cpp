/*
 * Pins down the text helpers below the protocol code: decimal formatting and parsing, UTF-8
 * counting and slicing by character, and the frame checksum. Most tests walk a table of inputs
 * with exact results, with the boundary values and malformed bytes listed beside the ordinary
 * ones. Character positions and checksums follow the same idea that a non-ASCII character counts
 * once, not once per byte.
 */
#include <gtest/gtest.h>

#include "tessaran/protocol/internal/frame.h"
#include "tessaran/util/internal/text.h"

#include <climits>
#include <optional>
#include <string>

namespace {

using namespace Tessaran;

// The width is a minimum number of digits and leaves out the sign: -1 at width 2 gives "-01".
// Longer numbers are never cut, as 1000 at width 3 shows. INT64_MIN is listed because its
// magnitude does not fit in int64_t, so plain negation would overflow.
TEST(Decimal, MinimumWidthSignAndExtremes) {
  struct Case {
    int64_t value;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {0, 2, "00"},
      {7, 3, "007"},
      {100, 3, "100"},
      {1000, 3, "1000"},
      {-1, 2, "-01"},
      {-1, 4, "-0001"},
      {-123, 2, "-123"},
      {5, 0, "5"},
      {INT32_MAX, 2, "2147483647"},
      {INT32_MIN, 2, "-2147483648"},
      {INT64_MIN, 1, "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::FormatDecimal(c.value, c.width), c.text) << c.value;
}

TEST(Decimal, AppendKeepsWhatIsThere) {
  std::string s = "F";
  // The existing "F" stays and the padded "042" goes behind it.
  text::AppendDecimal(s, 42, 3);
  EXPECT_EQ(s, "F042");
}

// White space around the number is skipped and one sign is allowed, but everything else must be
// digits. Values one past either end of the int32_t range give no value instead of wrapping or
// clamping.
TEST(ParseInt32, SignedDecimalIntegers) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"  42 ", 42},
      {"\t-7\n", -7},
      {"+15", 15},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"１", std::nullopt},  // a full-width digit is not a decimal digit here
  };
  // The optionals are compared whole, so a rejected text cannot pass as a parsed 0.
  for (const Case& c : cases) EXPECT_EQ(text::ParseInt32(c.text), c.value) << '"' << c.text << '"';
}

// A valid character counts once whatever its length, while each byte of a broken sequence counts
// alone. The cut-off E0 A0 is therefore 2 here, although DecodeUtf8 reports it as one invalid
// piece of length 2.
TEST(Characters, CountCodePointsAndInvalidBytesAlone) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"@00F100", 7},
      {"조광", 2},
      {"40μs", 4},
      {"\xEF\xBF\xBD", 1},      // U+FFFD
      {"\xF0\x9F\x92\xA1", 1},  // outside the BMP
      {"\xFF\xFE", 2},          // bytes that start nothing
      {"\xE0\xA0", 2},          // truncated sequence: each byte alone
      {"\xC0\xAF", 2},          // overlong form
      {"\xED\xA0\x80", 3},      // surrogate
      {"a\x80"
       "b",
       3},  // stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(text::CharCount(c.text), c.count) << c.text;
}

TEST(Characters, SubstringsAndSuffixesByCharacter) {
  // Six characters in ten bytes: two ASCII, two of three bytes each, one invalid byte and "Z". The
  // invalid byte is character 4 and "Z" is character 5.
  const std::string s = "@0조광\xFFZ";
  EXPECT_EQ(text::CharSubstr(s, 2, 2), "조광");
  EXPECT_EQ(text::CharSubstr(s, 4, 1), "\xFF");
  EXPECT_EQ(text::CharSubstr(s, 5), "Z");
  EXPECT_EQ(text::CharSubstr(s, 6), "");
  // A start far past the end gives an empty string rather than an exception, unlike
  // std::string::substr.
  EXPECT_EQ(text::CharSubstr(s, 60, 2), "");
  EXPECT_EQ(text::CharSuffix(s, 2), "\xFFZ");
  EXPECT_EQ(text::CharSuffix(s, 10), s);
  // Offset 6 is the position just after the last character and still maps to the byte size, 10.
  // One further has no byte offset and gives npos.
  EXPECT_EQ(text::ByteOffset(s, 6), s.size());
  EXPECT_EQ(text::ByteOffset(s, 7), std::string::npos);
}

TEST(Characters, DecoderReportsMaximalInvalidSubsequence) {
  EXPECT_EQ(text::DecodeUtf8("\xE0\xA0"
                             "A",
                             0)
                .length,
            2U);
  EXPECT_FALSE(text::DecodeUtf8("\xE0\xA0"
                                "A",
                                0)
                   .valid);
  // 80 may not follow E0, so the invalid piece is the first byte alone; in the case above A0 may
  // follow, so it covers two.
  EXPECT_EQ(text::DecodeUtf8("\xE0\x80", 0).length, 1U);
  const auto mu = text::DecodeUtf8("μ", 0);
  EXPECT_TRUE(mu.valid);
  EXPECT_EQ(mu.codePoint, U'\u03BC');
}

// The sum is cut to its low byte and written as two upper-case hex digits. "@00F100" adds up to
// 177 in hex and gives "77". A character outside ASCII adds 3F, the code of "?", so "@μ" is 40 +
// 3F = "7F".
TEST(Checksum, LowByteOfAsciiSum) {
  struct Case {
    std::string text;
    const char* sum;
  };
  const Case cases[] = {
      {"@00F100", "77"},
      {"@", "40"},
      {"@FFL1", "49"},
      {"@00QV", "47"},
      {"", "00"},
      {"\x01", "01"},
      {"@00F10000", "D7"},
      {"조", "3F"},    // one character outside ASCII counts
                       // as '?'
      {"\xFF", "3F"},  // and so does an invalid byte
      {"@μ", "7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(frame::Checksum(c.text), c.sum) << c.text;
}

}  // namespace
