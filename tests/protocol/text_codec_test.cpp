/*
 * Checks the two text conversions of the transport layer against tables of exact bytes: UTF-8 to
 * Shift-JIS, and raw bytes to valid UTF-8. Both suites share one row type but have their own
 * fixture and table. Neither conversion reports an error; input that cannot be converted shows up
 * as a replacement in the result, "?" in the first and U+FFFD in the second.
 */
#include <gtest/gtest.h>

#include "tessaran/transport/internal/text_codec.h"

#include <string>
#include <vector>

namespace {

using Tessaran::transport::DecodeUtf8Lossy;
using Tessaran::transport::EncodeShiftJis;

// The name becomes the test name, so it must be unique within its table and use only letters,
// digits and underscores.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// It makes a failure show the row's name instead of a dump of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ShiftJis : public testing::TestWithParam<Case> {};

// A character without a Shift-JIS form gives one "?" however many bytes it had: the four-byte one
// in "x\xF0\x9F\x98\x80y" leaves "x?y".
TEST_P(ShiftJis, Encodes) {
  EXPECT_EQ(EncodeShiftJis(GetParam().in), GetParam().out);
}

// Code page 932 bytes worked out from the JIS X 0208 row and cell of each character.
INSTANTIATE_TEST_SUITE_P(
    Table, ShiftJis,
    testing::Values(Case{"ascii_command", "@00F10077\r\n", "@00F10077\r\n"}, Case{"empty", "", ""},
                    Case{"katakana", "テスト\r\n", "\x83\x65\x83\x58\x83\x67\r\n"},
                    Case{"kanji_beside_ascii_backslash", "漢\\~", "\x8A\xBF\\~"},
                    Case{"hangul_has_no_form", "A한B", "A?B"},
                    Case{"outside_bmp", "x\xF0\x9F\x98\x80y", "x?y"},
                    // Tag characters, which the platform's converter drops without a word.
                    Case{"tag_character", "x\xF3\xA0\x80\x81y\xF3\xA0\x81\xBF", "x?y?"},
                    Case{"invalid_byte",
                         "A\xFF"
                         "B",
                         "A?B"}),
    [](const auto& info) { return std::string(info.param.name); });

class Utf8 : public testing::TestWithParam<Case> {};

// E2 82 is a valid start that was cut short, so both bytes give one replacement. In ED A0 80 the
// second byte may not follow ED, so each of the three bytes is replaced alone.
TEST_P(Utf8, DecodesWithReplacement) {
  EXPECT_EQ(DecodeUtf8Lossy(GetParam().in), GetParam().out);
}

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

// One U+FFFD for each maximal subsequence that cannot begin a valid character.
INSTANTIATE_TEST_SUITE_P(Table, Utf8,
                         testing::Values(Case{"valid", "안녕 @00\r\n", "안녕 @00\r\n"},
                                         Case{"lone_invalid_byte",
                                              "A\xFF"
                                              "B",
                                              "A" + kR + "B"},
                                         Case{"truncated_three_byte", "\xE2\x82", kR},
                                         Case{"truncated_then_ascii",
                                              "\xE2\x82"
                                              "A\r\n",
                                              kR + "A\r\n"},
                                         Case{"overlong_nul", "\xC0\x80", kR + kR},
                                         Case{"surrogate", "\xED\xA0\x80", kR + kR + kR},
                                         Case{"above_u10ffff", "\xF4\x90\x80\x80",
                                              kR + kR + kR + kR},
                                         Case{"truncated_four_byte", "\xF0\x9F\x98", kR},
                                         Case{"stray_continuation", "\x80x", kR + "x"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
