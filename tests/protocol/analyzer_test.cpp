/*
 * Feeds command lines to ClsData::AnalyzeSendCommand and checks the error code, the Korean comment
 * and the CmdSetting that come back. The Pd3 rows run under series 0, 1 and 2, the PFBR rows under
 * PFBR alone, and ExpectAnalyzed does the checking for both. The small builders derive the
 * expected setting from the same preset that goes into the call, so a row also shows which fields
 * were left alone. Constants stand before the tables because objects of one source file are
 * initialised in the order they are written.
 */
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <string>
#include <vector>

#include "protocol/untouched_setting.h"

namespace {

using Tessaran::ClsData;
using tessaran_test::Untouched;

// Starts from Untouched(), the value ExpectAnalyzed also hands to the call, so lightMode and
// powerOnOff must come back exactly as they went in.
ClsData::CmdSetting Dimmer(int32_t channel, int32_t level) {
  ClsData::CmdSetting s = Untouched();
  s.mode = ClsData::ModeDimmer;
  s.channel = channel;
  s.dimmer = level;
  return s;
}

// light is the code number taken from the line, not a duration: "@03S05" gives Light(3, 5), which
// the comment explains as 600μs, and code 10 is explained as 40ms.
ClsData::CmdSetting Light(int32_t channel, int32_t light) {
  ClsData::CmdSetting s = Untouched();
  s.mode = ClsData::ModeLight;
  s.channel = channel;
  s.lightMode = light;
  return s;
}

// Channel 8 means all channels here: "@FFL1" and "@08L1" both expect Power(8, TypeOn), while
// "@09L1" is refused.
ClsData::CmdSetting Power(int32_t channel, ClsData::OnOffType state) {
  ClsData::CmdSetting s = Untouched();
  s.mode = ClsData::ModePowerOnOff;
  s.channel = channel;
  s.powerOnOff = state;
  return s;
}

// For lines that yield a mode and nothing else. "@00C" expects the channel to keep its preset
// value although the line has a channel field.
ClsData::CmdSetting ModeOnly(int32_t mode) {
  ClsData::CmdSetting s = Untouched();
  s.mode = mode;
  return s;
}

// The status query does store its channel, so "@01M" expects Status(1) where ModeOnly would not be
// enough.
ClsData::CmdSetting Status(int32_t channel) {
  ClsData::CmdSetting s = ModeOnly(ClsData::ModeCheckSettingStatus);
  s.channel = channel;
  return s;
}

// Checksums are worked examples of the command tables or byte sums computed independently.
struct AnalyzeCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores; GoogleTest aborts on anything else.
  const char* name;
  std::string line;
  ClsData::ErrorCode result;
  std::string comment;
  // Expected content after the call, failures included. A range error leaves the preset alone, but
  // a bad checksum or a surplus character is reported after the fields were stored: "@00F12880"
  // fails and still yields Dimmer(0, 128).
  ClsData::CmdSetting setting;
  // Last and defaulted, so TCP/IP rows leave it out and EIA-485 rows append kEia.
  ClsData::ProtcolType protcolSet = ClsData::ProtcolTcpIp;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// AnalyzeCase; otherwise a failure prints the raw bytes of the struct.
void PrintTo(const AnalyzeCase& c, std::ostream* os) {
  *os << c.name;
}

// The series must be set before the call because it selects the rules: a light command such as
// "@03S05" is read for series 0 to 2, while PFBR refuses "@00S05".
void ExpectAnalyzed(const AnalyzeCase& c, int32_t series) {
  ClsData data;
  data.setPowerSeries(series);
  ClsData::CmdSetting setting = Untouched();
  // Rows that expect an empty comment fail if the call returns without clearing this text.
  std::string comment = "stale";
  // A const string cannot bind to a non-const reference, so this compiles only while the call
  // accepts a line it may not change.
  const std::string line = c.line;
  EXPECT_EQ(data.AnalyzeSendCommand(line, setting, comment, c.protcolSet), c.result);
  EXPECT_EQ(comment, c.comment);
  EXPECT_EQ(setting, c.setting);
  EXPECT_EQ(line, c.line);
  // The record's own command stays as it was.
  EXPECT_EQ(data.mode(), ClsData::ModeDimmer);
  // These are the constructor's values. Were "@07F255" parsed into the record as well as into the
  // argument, dimmer() would give 255 here.
  EXPECT_EQ(data.channel(), ClsData::Ch1);
  EXPECT_EQ(data.dimmer(), 0);
}

// A table instantiated on a fixture runs every TEST_P of that fixture, so each rule set needs a
// fixture of its own; sharing one would run the Pd3 rows under PFBR too.
class Pd3Commands : public testing::TestWithParam<AnalyzeCase> {};
class PfbrCommands : public testing::TestWithParam<AnalyzeCase> {};

TEST_P(Pd3Commands, ReadBack) {
  for (const int32_t series : {0, 1, 2}) {
    // Adds the series number to a failure message, since all three passes share one test name.
    SCOPED_TRACE(series);
    ExpectAnalyzed(GetParam(), series);
  }
}

TEST_P(PfbrCommands, ReadBack) {
  ExpectAnalyzed(GetParam(), ClsData::PowerSeriesPFBR);
}

constexpr auto kEia = ClsData::ProtcolEia485;
// Expected for lines of the wrong shape. A line with an unsupported letter or channel, such as
// "@00f128" or "@01C", returns the same InvalidSndCommand but with an empty comment.
const std::string kMalformed = "전송 데이터 이상";
const std::string kChecksum = "전송 체크섬 오류";

// The checksum is the low byte of the sum of all characters before it, written as two upper-case
// hex digits. "@00F128" sums to 181 hex, hence "81"; with the EIA-485 ID "01" appended the sum is
// 1E2, hence "E2". Range rows sit on both sides of the limits: channels 7 and 8, levels 255 and
// 256, light codes 10 and 11.
const std::vector<AnalyzeCase> kPd3Cases = {
    {"empty", "", ClsData::NoData, "전송 데이터 없음", Untouched()},
    {"dimmer", "@00F128", ClsData::NoError, "L1 조광 128", Dimmer(0, 128)},
    {"dimmer_checksum", "@00F12881", ClsData::NoError, "L1 조광 128", Dimmer(0, 128)},
    {"dimmer_wrong_checksum", "@00F12880", ClsData::InvalidRcvChecksum, kChecksum, Dimmer(0, 128)},
    {"status_lower_case_checksum", "@00Med", ClsData::InvalidRcvChecksum, kChecksum, Status(0)},
    {"line_end", "@00F128\r\n", ClsData::NoError, "L1 조광 128", Dimmer(0, 128)},
    {"line_end_inside", "@00F\r\n128", ClsData::NoError, "L1 조광 128", Dimmer(0, 128)},
    {"line_end_first", "\r\n@00F128", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"no_start", "00F128", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"too_long", "@00F1281", ClsData::InvalidSndCommand, kMalformed, Dimmer(0, 128)},
    {"eia_id", "@00F12801", ClsData::NoError, "L1 조광 128", Dimmer(0, 128), kEia},
    {"eia_id_checksum", "@00F12801E2", ClsData::NoError, "L1 조광 128", Dimmer(0, 128), kEia},
    {"eia_without_id", "@00F128", ClsData::InvalidSndCommand, kMalformed, Dimmer(0, 128), kEia},
    {"dimmer_channel_8", "@08F128", ClsData::InvalidChDimmer, "", Untouched()},
    {"dimmer_256", "@00F256", ClsData::InvalidChDimmer, "", Untouched()},
    {"dimmer_negative", "@00F-01", ClsData::InvalidChDimmer, "", Untouched()},
    {"dimmer_ch8_255", "@07F255", ClsData::NoError, "L8 조광 255", Dimmer(7, 255)},
    // Numbers allow white space around them and one sign.
    {"dimmer_blank_channel", "@ 5F128", ClsData::NoError, "L6 조광 128", Dimmer(5, 128)},
    {"dimmer_signed", "@00F+12", ClsData::NoError, "L1 조광 012", Dimmer(0, 12)},
    {"light_11", "@00S11", ClsData::InvalidChFlash, "", Untouched()},
    {"light_600us", "@03S05", ClsData::NoError, "L4 발광 모드 600μs", Light(3, 5)},
    {"light_40ms", "@00S10", ClsData::NoError, "L1 발광 모드 40ms", Light(0, 10)},
    {"light_channel_8", "@08S05", ClsData::InvalidChFlash, "", Untouched()},
    {"status", "@01M", ClsData::NoError, "L2 설정 상태 확인", Status(1)},
    {"status_channel_8", "@08M", ClsData::InvalidChFlash, "", Untouched()},
    {"power_ff", "@FFL1", ClsData::NoError, "모든 채널 ON", Power(8, ClsData::TypeOn)},
    {"power_8", "@08L1", ClsData::NoError, "모든 채널 ON", Power(8, ClsData::TypeOn)},
    {"power_off_checksum", "@00L01C", ClsData::NoError, "L1 OFF", Power(0, ClsData::TypeOff)},
    {"power_state_2", "@FFL2", ClsData::InvalidChFlash, "", Untouched()},
    {"power_lower_ff", "@ffL1", ClsData::InvalidChFlash, "", Untouched()},
    {"power_channel_9", "@09L1", ClsData::InvalidChFlash, "", Untouched()},
    {"over_current", "@00C", ClsData::NoError, "과전류 확인",
     ModeOnly(ClsData::ModeCheckOverCurrent)},
    {"over_current_channel_1", "@01C", ClsData::InvalidSndCommand, "", Untouched()},
    {"init", "@00RF2", ClsData::NoError, "모든 채널의 초기화",
     ModeOnly(ClsData::ModeInitAllChannel)},
    {"init_channel_ff", "@FFR", ClsData::InvalidSndCommand, "", Untouched()},
    {"query_knob", "@00QV", ClsData::InvalidSndCommand, "", Untouched()},
    {"query_version", "@00V", ClsData::InvalidSndCommand, "", Untouched()},
    {"lower_case_letter", "@00f128", ClsData::InvalidSndCommand, "", Untouched()},
    {"network_setting", "@00E0440001", ClsData::InvalidSndCommand, kMalformed,
     ModeOnly(ClsData::ModeDimmer)},
    // With EIA-485 five characters reach the checksum, which cannot match the letter "E".
    {"network_setting_eia_five", "@00E1", ClsData::InvalidRcvChecksum, kChecksum,
     ModeOnly(ClsData::ModeDimmer), kEia},
    // Malformed lines: too short for their fields, or a field that is no number.
    {"start_only", "@", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"three_chars", "@00", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"dimmer_short", "@00F12", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"channel_letters", "@AAF123", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"power_blank_state", "@00L ", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"light_short", "@00S1", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"dimmer_korean", "@00F12가", ClsData::InvalidSndCommand, kMalformed, Untouched()},
};

// The length of a dimmer line decides how it is read. Under TCP/IP 7 characters hold three digits,
// 8 hold four, 9 are three digits plus checksum, 10 four plus checksum, and 11 four plus ID and
// checksum. Under EIA-485 8 characters are three digits plus ID, so "@00F1000" means level 100
// there and 1000 under TCP/IP. Three digits stop at 255, four at 1023. The channel is checked
// before the length: "@09F12" is a channel error, "@00F12" a malformed line.
const std::vector<AnalyzeCase> kPfbrCases = {
    {"dimmer_10bit", "@00F0123", ClsData::NoError, "L1 조광 0123", Dimmer(0, 123)},
    {"dimmer_1023", "@00F1023", ClsData::NoError, "L1 조광 1023", Dimmer(0, 1023)},
    {"dimmer_1024", "@00F1024", ClsData::InvalidChDimmer, "", Untouched()},
    {"dimmer_10bit_id_checksum", "@00F01230DC", ClsData::NoError, "L1 조광 0123", Dimmer(0, 123)},
    // The encoder's 10-bit frame with checksum under TCP/IP reads as itself.
    {"dimmer_10bit_checksum", "@00F0100A7", ClsData::NoError, "L1 조광 0100", Dimmer(0, 100)},
    {"dimmer_10bit_lower_case_checksum", "@00F0100a7", ClsData::InvalidRcvChecksum, kChecksum,
     Dimmer(0, 100)},
    {"dimmer_8bit", "@00F255", ClsData::NoError, "L1 조광 255", Dimmer(0, 255)},
    {"dimmer_8bit_checksum", "@00F10077", ClsData::NoError, "L1 조광 100", Dimmer(0, 100)},
    {"dimmer_8bit_256", "@00F256", ClsData::InvalidChDimmer, "", Untouched()},
    // Nine characters under TCP/IP are the 3-digit form with checksum.
    {"nine_chars_checksum", "@00F12345", ClsData::InvalidRcvChecksum, kChecksum, Dimmer(0, 123)},
    {"channel_from_field", "@03F0100", ClsData::NoError, "L4 조광 0100", Dimmer(3, 100)},
    {"channel_8", "@08F0100", ClsData::InvalidChDimmer, "", Untouched()},
    {"bad_length", "@00F12", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    {"bad_length_channel_first", "@09F12", ClsData::InvalidChDimmer, "", Untouched()},
    {"twelve_chars", "@00F01230DCX", ClsData::InvalidSndCommand, kMalformed, Untouched()},
    // EIA-485: the one-character ID field follows the body.
    {"eia_8bit_id", "@00F1000", ClsData::NoError, "L1 조광 100", Dimmer(0, 100), kEia},
    {"eia_10bit_id", "@00F01000", ClsData::NoError, "L1 조광 0100", Dimmer(0, 100), kEia},
    {"eia_10bit_id_checksum", "@00F01000D7", ClsData::NoError, "L1 조광 0100", Dimmer(0, 100),
     kEia},
    {"eia_8bit_bare", "@00F100", ClsData::NoError, "L1 조광 100", Dimmer(0, 100), kEia},
    {"eia_eight_chars_are_8bit_with_id", "@00F0100", ClsData::NoError, "L1 조광 010", Dimmer(0, 10),
     kEia},
    {"tcp_eight_chars_are_10bit", "@00F1000", ClsData::NoError, "L1 조광 1000", Dimmer(0, 1000)},
    {"power_on", "@00L1", ClsData::NoError, "L1 ON", Power(0, ClsData::TypeOn)},
    {"power_checksum", "@00L11D", ClsData::NoError, "L1 ON", Power(0, ClsData::TypeOn)},
    {"power_id_checksum", "@00L104D", ClsData::NoError, "L1 ON", Power(0, ClsData::TypeOn)},
    {"power_eia_id", "@00L10", ClsData::NoError, "L1 ON", Power(0, ClsData::TypeOn), kEia},
    {"power_eia_checksum_without_id", "@00L11D", ClsData::InvalidSndCommand, kMalformed,
     Power(0, ClsData::TypeOn), kEia},
    {"power_ff", "@FFL0", ClsData::NoError, "모든 채널 OFF", Power(8, ClsData::TypeOff)},
    {"light", "@00S05", ClsData::InvalidSndCommand, "", Untouched()},
    {"status", "@00M", ClsData::InvalidSndCommand, "", Untouched()},
    {"query_knob", "@00QV", ClsData::InvalidSndCommand, "", Untouched()},
    {"query_version", "@00V", ClsData::InvalidSndCommand, "", Untouched()},
    {"network_setting", "@00E0440001", ClsData::InvalidSndCommand, "", Untouched()},
    {"empty", "", ClsData::NoData, "전송 데이터 없음", Untouched()},
};

// The lambda replaces GoogleTest's running index with the row's name, giving for example
// Table/Pd3Commands.ReadBack/empty, so a row keeps its test name when others are inserted above
// it.
INSTANTIATE_TEST_SUITE_P(Table, Pd3Commands, testing::ValuesIn(kPd3Cases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, PfbrCommands, testing::ValuesIn(kPfbrCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
