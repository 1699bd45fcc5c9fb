/*
 * Checks how ClsData reads the controller's replies. CheckReceiveCommand picks a decoder by the
 * record's power series: PFBR has its own, the other series tested share one, and both are also
 * called directly. They return an error code, a Korean comment, a yes or no decision and the line
 * with its line ends mostly removed. CheckReceiveCommand_settingcheck answers status queries
 * instead and overwrites the line with the data or an error text. Table rows drive one
 * parameterised test per reader, each with a new record.
 */
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <string>
#include <vector>

namespace {

using Tessaran::ClsData;

// Only an accepted reply gets this mark. A refusal that was read correctly also returns NoError,
// so callers must look at the decision to tell the two apart.
const std::string kYes = "○";  // U+25CB
const std::string kNo = "×";   // U+00D7

// Checksums in these tables are the worked examples of the controller's reply tables or sums of
// the line's bytes worked out independently of the code under test.
struct ReplyCase {
  const char* name;
  // The kind of command the reply answers. It decides which lengths fit and how the data is
  // explained: "@00N01" is a readable refusal for the setting status, but a checksum error for a
  // dimmer command.
  int32_t mode;
  std::string line;
  ClsData::ErrorCode result;
  std::string comment;
  std::string decision;
  // CR and LF are normally gone. Replies refused because of the record's channel, and those PFBR
  // accepts, come back unchanged with their line end.
  std::string rcvcmd;  // the line handed back
  ClsData::ProtcolType protcolSet = ClsData::ProtcolTcpIp;
  // Set on the record, not on the CmdSetting. ChAll makes some modes fail before the line is
  // looked at, so even "garbage" gives a channel error instead of a length error.
  int32_t recordChannel = ClsData::Ch1;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

// The CmdSetting names another channel than the record: only the record's channel may count.
ClsData::ErrorCode Decode(const ReplyCase& c, int32_t series, std::string& rcvcmd,
                          std::string& comment, std::string& decision) {
  // The record supplies series and channel, the CmdSetting the mode, and the connection kind comes
  // as an argument, so the record's own protocol stays at its default here.
  ClsData data;
  data.setPowerSeries(series);
  data.setChannel(c.recordChannel);
  ClsData::CmdSetting setting;
  setting.mode = c.mode;
  setting.channel = ClsData::Ch3;
  // The line is in and out, so it is copied from the row, which is const and shared by the passes
  // over several series.
  rcvcmd = c.line;
  comment = "stale";
  decision = "stale";
  return data.CheckReceiveCommand(rcvcmd, comment, setting, c.protcolSet, decision);
}

// Comment and decision are compared on errors as well: a failed check must replace both old texts,
// with an empty comment for a channel error and the no mark each time.
void ExpectDecoded(const ReplyCase& c, int32_t series) {
  std::string rcvcmd;
  std::string comment;
  std::string decision;
  EXPECT_EQ(Decode(c, series, rcvcmd, comment, decision), c.result);
  EXPECT_EQ(comment, c.comment);
  EXPECT_EQ(decision, c.decision);
  EXPECT_EQ(rcvcmd, c.rcvcmd);
}

// Two fixtures keep the tables apart, because the same line can have different results: with the
// all-channels record a power reply is accepted by the shared decoder, while PFBR reports a
// channel error for a refusal.
class Pd3Replies : public testing::TestWithParam<ReplyCase> {};
class PfbrReplies : public testing::TestWithParam<ReplyCase> {};

// Every series but PFBR shares the decoder, so each case runs for PD3, PSB3, PSCC and an
// unknown series number through the dispatch.
TEST_P(Pd3Replies, CheckedThroughDispatch) {
  // 17 is not a known series; it must end up in the shared decoder and not in an error.
  for (const int32_t series : {0, 1, 2, 17}) {
    SCOPED_TRACE(series);
    ExpectDecoded(GetParam(), series);
  }
}

TEST_P(PfbrReplies, CheckedThroughDispatch) {
  ExpectDecoded(GetParam(), ClsData::PowerSeriesPFBR);
}

constexpr auto kDim = ClsData::ModeDimmer;
constexpr auto kLight = ClsData::ModeLight;
constexpr auto kPower = ClsData::ModePowerOnOff;
constexpr auto kStatus = ClsData::ModeCheckSettingStatus;
constexpr auto kOver = ClsData::ModeCheckOverCurrent;
constexpr auto kInit = ClsData::ModeInitAllChannel;
constexpr auto kEia = ClsData::ProtcolEia485;

const std::string kChecksumError = "수신 체크섬 오류";
const std::string kLengthError = "수신 명령 길이 오류";
// Comes with InvalidRcvOutRange when the reply's channel field is "FF" in a mode that must name a
// single channel.
const std::string kAllChannels = "전 채널 지정할 수없는";

// A plain reply has 4 characters, or 6 with checksum; a refusal has 8 with its number and
// checksum. The over-current check adds two data digits, 00 for normal and 11 for abnormal, so
// there 6 characters are the bare form and "@00N03" is read as a refusal. The two "FF" rows that
// fail carry correct checksums, for example "@FFO1B" with the sum 11B, so nothing but the channel
// field can cause the error. Under EIA-485 the pair counts towards the sum: "@00O05" gives 154,
// hence "54".
const std::vector<ReplyCase> kPd3Cases = {
    {"empty", kDim, "", ClsData::NoData, "시간", kNo, ""},
    {"ok_crlf", kDim, "@00O\r\n", ClsData::NoError, "OK", kYes, "@00O"},
    {"ok_checksum", kDim, "@00OEF", ClsData::NoError, "OK", kYes, "@00OEF"},
    {"wrong_checksum", kDim, "@00OEE", ClsData::InvalidRcvChecksum, kChecksumError, kNo, "@00OEE"},
    {"lower_case_checksum", kDim, "@00Oef", ClsData::InvalidRcvChecksum, kChecksumError, kNo,
     "@00Oef"},
    {"refused_01", kDim, "@00N014F", ClsData::NoError, "NG 명령 불량 오류", kNo, "@00N014F"},
    {"refused_02", kLight, "@00N0250", ClsData::NoError, "NG 체크섬 오류", kNo, "@00N0250"},
    {"refused_03", kDim, "@00N0351", ClsData::NoError, "NG 설정 범위를 벗어난 오류", kNo,
     "@00N0351"},
    {"refused_unlisted", kPower, "@00N0957", ClsData::NoError, "NG ", kNo, "@00N0957"},
    // Six characters are an accepted reply with checksum before they are a bare refusal.
    {"six_chars_read_as_checksum", kDim, "@00N01", ClsData::InvalidRcvChecksum, kChecksumError, kNo,
     "@00N01"},
    {"all_channels_field_dimmer", kDim, "@FFO1B", ClsData::InvalidRcvOutRange, kAllChannels, kNo,
     "@FFO1B"},
    {"all_channels_field_light", kLight, "@FFN017B", ClsData::InvalidRcvOutRange, kAllChannels, kNo,
     "@FFN017B"},
    {"all_channels_field_power", kPower, "@FFO1B", ClsData::NoError, "OK", kYes, "@FFO1B"},
    {"five_chars", kDim, "@00O1", ClsData::InvalidRcvLength, kLengthError, kNo, "@00O1"},
    {"only_line_end", kDim, "\r\n", ClsData::InvalidRcvLength, kLengthError, kNo, ""},
    {"record_all_dimmer", kDim, "@00O\r\n", ClsData::InvalidChDimmer, "", kNo, "@00O\r\n",
     ClsData::ProtcolTcpIp, ClsData::ChAll},
    {"record_all_light", kLight, "garbage\r\n", ClsData::InvalidChDimmer, "", kNo, "garbage\r\n",
     ClsData::ProtcolTcpIp, ClsData::ChAll},
    {"record_all_status", kStatus, "@00O\r\n", ClsData::InvalidChCheckStatus, "", kNo, "@00O\r\n",
     ClsData::ProtcolTcpIp, ClsData::ChAll},
    {"record_all_power_allowed", kPower, "@FFO\r\n", ClsData::NoError, "OK", kYes, "@FFO",
     ClsData::ProtcolTcpIp, ClsData::ChAll},
    {"over_current_normal", kOver, "@00O00", ClsData::NoError, "OK 정상", kYes, "@00O00"},
    {"over_current_abnormal", kOver, "@00O11", ClsData::NoError, "OK 이상", kYes, "@00O11"},
    {"over_current_other", kOver, "@00O05", ClsData::NoError, "OK ", kYes, "@00O05"},
    {"over_current_checksum", kOver, "@00O004F", ClsData::NoError, "OK 정상", kYes, "@00O004F"},
    {"over_current_refused", kOver, "@00N03", ClsData::NoError, "NG 설정 범위를 벗어난 오류", kNo,
     "@00N03"},
    {"init_ok", kInit, "@00O", ClsData::NoError, "OK", kYes, "@00O"},
    {"init_refused_without_number", kInit, "@00N014F", ClsData::NoError, "NG ", kNo, "@00N014F"},
    {"other_letter", kDim, "@00X", ClsData::NoError, "", kNo, "@00X"},
    {"line_ends_inside", kDim, "@00\rO\n", ClsData::NoError, "OK", kYes, "@00O"},
    {"version_refusal_unexplained", ClsData::ModeVersionCheck, "@00N014F", ClsData::NoError, "",
     kNo, "@00N014F"},
    {"mode_42_four_chars", 42, "@00O", ClsData::InvalidRcvLength, kLengthError, kNo, "@00O"},
    {"udp_has_no_pair", kDim, "@00O05", ClsData::InvalidRcvChecksum, kChecksumError, kNo, "@00O05",
     ClsData::ProtcolUdpIp},
    // Positions and lengths count characters, and a non-ASCII character sums as '?'.
    {"korean_channel_field", kDim, "@0가O", ClsData::NoError, "OK", kYes, "@0가O"},
    {"korean_checksummed", kDim, "@0가OFE", ClsData::NoError, "OK", kYes, "@0가OFE"},
    // Setting status: level at 5 to 7, light mode at 10 and 11, power state at 14.
    {"status_lit", kStatus, "@00OF255xS00xL1", ClsData::NoError, "OK 조광255 발광상시 발광 점등",
     kYes, "@00OF255xS00xL1"},
    {"status_checksum", kStatus, "@00OF255xS00xL1F1", ClsData::NoError,
     "OK 조광255 발광상시 발광 점등", kYes, "@00OF255xS00xL1F1"},
    {"status_off_600us", kStatus, "@00O 07x??05??0", ClsData::NoError, "OK 조광07x 발광600μs 꺼짐",
     kYes, "@00O 07x??05??0"},
    {"status_other_power", kStatus, "@00OF255xS10xL7", ClsData::NoError, "OK 조광255 발광40ms",
     kYes, "@00OF255xS10xL7"},
    {"status_unlabelled_light", kStatus, "@00OF255xS99xL0", ClsData::NoError,
     "OK 조광255 발광 꺼짐", kYes, "@00OF255xS99xL0"},
    {"status_refused", kStatus, "@00N01", ClsData::NoError, "NG 명령 불량 오류", kNo, "@00N01"},
    // Lines the length rules let through but that lack a field their answer needs.
    {"status_light_not_a_number", kStatus, "@00OF255xSAAxL1", ClsData::InvalidRcvLength,
     kLengthError, kNo, "@00OF255xSAAxL1"},
    {"status_ok_in_refusal_length", kStatus, "@00O12", ClsData::InvalidRcvLength, kLengthError, kNo,
     "@00O12"},
    {"status_ok_in_refusal_checksum", kStatus, "@00O1252", ClsData::InvalidRcvLength, kLengthError,
     kNo, "@00O1252"},
    {"refusal_without_number", kDim, "@00N", ClsData::InvalidRcvLength, kLengthError, kNo, "@00N"},
    {"version_start_only", ClsData::ModeVersionCheck, "@", ClsData::InvalidRcvLength, kLengthError,
     kNo, "@"},
    {"version_start_and_checksum", ClsData::ModeVersionCheck, "@40", ClsData::InvalidRcvLength,
     kLengthError, kNo, "@40"},
    // EIA-485 replies carry the two-character pair after the data.
    {"eia_ok_bare", kDim, "@00O05", ClsData::NoError, "OK", kYes, "@00O05", kEia},
    {"eia_ok_checksum", kDim, "@00O0554", ClsData::NoError, "OK", kYes, "@00O0554", kEia},
    {"eia_four_chars", kDim, "@00O", ClsData::InvalidRcvLength, kLengthError, kNo, "@00O", kEia},
    // Eight characters are the OK length with checksum before they are a bare refusal.
    {"eia_bare_refusal_read_as_checksum", kDim, "@00N0105", ClsData::InvalidRcvChecksum,
     kChecksumError, kNo, "@00N0105", kEia},
    {"eia_refused_checksum", kDim, "@00N0105B4", ClsData::NoError, "NG 명령 불량 오류", kNo,
     "@00N0105B4", kEia},
};

// An "O" as fourth character settles the reply at once, so "@00OZZ" passes although ZZ is no
// checksum. Refusals go through length and checksum, and the meaning of their number depends on
// the connection: 01 is a bad command under TCP/IP but a checksum error under EIA-485, and 00 is
// listed here for EIA-485. Explanations and the all-channels checks cover dimmer and power; light,
// which the shared decoder does check, gets through with an empty comment. In "@0\r0O" the fourth
// character is "0", so the line is not accepted although it shortens to "@00O".
const std::vector<ReplyCase> kPfbrCases = {
    {"empty", kDim, "", ClsData::NoData, "시간", kNo, ""},
    // Every "O" is accepted as it arrives: the line keeps its end, length and checksum unread.
    {"ok_knob_value", kDim, "@00O1023\r\n", ClsData::NoError, "OK", kYes, "@00O1023\r\n"},
    {"ok_bad_checksum", kPower, "@00OZZ", ClsData::NoError, "OK", kYes, "@00OZZ"},
    {"ok_record_all", kDim, "@00O\r\n", ClsData::NoError, "OK", kYes, "@00O\r\n",
     ClsData::ProtcolTcpIp, ClsData::ChAll},
    {"ok_any_mode", ClsData::ModeStatusCheck, "@FFO", ClsData::NoError, "OK", kYes, "@FFO"},
    {"refused_01", kDim, "@00N014F", ClsData::NoError, "NG 명령 불량 오류", kNo, "@00N014F"},
    {"refused_02_unlisted", kDim, "@00N0250", ClsData::NoError, "NG ", kNo, "@00N0250"},
    {"refused_03", kPower, "@00N0351", ClsData::NoError, "NG 설정 범위를 벗어난 오류", kNo,
     "@00N0351"},
    {"eia_refused_00", kDim, "@00N0005B3", ClsData::NoError, "NG 명령 오류", kNo, "@00N0005B3",
     kEia},
    {"eia_refused_01", kDim, "@00N0105B4", ClsData::NoError, "NG 체크섬 오류", kNo, "@00N0105B4",
     kEia},
    {"eia_refused_02", kPower, "@00N0205B5", ClsData::NoError, "NG 통신 오류", kNo, "@00N0205B5",
     kEia},
    {"eia_refused_03", kDim, "@00N0305B6", ClsData::NoError, "NG 설정 값 범위 오류", kNo,
     "@00N0305B6", kEia},
    {"all_channels_field_dimmer", kDim, "@FFN017B", ClsData::InvalidRcvOutRange, kAllChannels, kNo,
     "@FFN017B"},
    {"all_channels_field_power", kPower, "@FFN017B", ClsData::InvalidRcvOutRange, kAllChannels, kNo,
     "@FFN017B"},
    {"all_channels_field_light", kLight, "@FFN017B", ClsData::NoError, "", kNo, "@FFN017B"},
    {"record_all_refusal", kDim, "@00N014F\r\n", ClsData::InvalidChDimmer, "", kNo, "@00N014F\r\n",
     ClsData::ProtcolTcpIp, ClsData::ChAll},
    {"record_all_power", kPower, "@00N014F\r\n", ClsData::InvalidChDimmer, "", kNo, "@00N014F\r\n",
     ClsData::ProtcolTcpIp, ClsData::ChAll},
    {"record_all_light_allowed", kLight, "@00N014F", ClsData::NoError, "", kNo, "@00N014F",
     ClsData::ProtcolTcpIp, ClsData::ChAll},
    {"knob_refusal_unexplained", ClsData::ModeKnobStatus, "@00N014F", ClsData::NoError, "", kNo,
     "@00N014F"},
    {"six_chars_read_as_checksum", kDim, "@00N01", ClsData::InvalidRcvChecksum, kChecksumError, kNo,
     "@00N01"},
    {"wrong_length", kDim, "@00N0", ClsData::InvalidRcvLength, kLengthError, kNo, "@00N0"},
    // The answer letter is the one of the line as received, never of the shortened line.
    {"cr_before_answer", kDim, "@0\r0O", ClsData::NoError, "", kNo, "@00O"},
    {"refusal_without_number", kDim, "@00N\r\n", ClsData::InvalidRcvLength, kLengthError, kNo,
     "@00N"},
    {"knob_start_and_checksum", ClsData::ModeKnobStatus, "@40", ClsData::InvalidRcvLength,
     kLengthError, kNo, "@40"},
    {"short_line", kDim, "@0", ClsData::InvalidRcvLength, kLengthError, kNo, "@0"},
};

// Both instantiations may use the prefix Table because the fixture's name is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(Table, Pd3Replies, testing::ValuesIn(kPd3Cases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, PfbrReplies, testing::ValuesIn(kPfbrCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyDecoders, DirectCallsIgnoreTheSeries) {
  // Each decoder keeps its own rules whatever the record names.
  ClsData data;
  // Names the opposite series on purpose: had the direct call gone through the dispatch, PFBR
  // would have answered this line with a plain "OK".
  data.setPowerSeries(ClsData::PowerSeriesPFBR);
  ClsData::CmdSetting setting;
  setting.mode = ClsData::ModeCheckOverCurrent;
  std::string rcvcmd = "@00O11";
  std::string comment;
  std::string decision;
  EXPECT_EQ(data.CheckReceiveCommand_PSB3_PSCC_PD3(rcvcmd, comment, setting, ClsData::ProtcolTcpIp,
                                                   decision),
            ClsData::NoError);
  // 11 in the data means abnormal, and only the shared decoder adds that word.
  EXPECT_EQ(comment, "OK 이상");
  data.setPowerSeries(ClsData::PowerSeriesPD3);
  setting.mode = ClsData::ModeDimmer;
  // The shared decoder explains this very line as a bad command, so the expected checksum text
  // shows that the PFBR rules were used although the record now says PD3.
  rcvcmd = "@00N0105B4";
  EXPECT_EQ(
      data.CheckReceiveCommand_PFBR(rcvcmd, comment, setting, ClsData::ProtcolEia485, decision),
      ClsData::NoError);
  EXPECT_EQ(comment, "NG 체크섬 오류");
  EXPECT_EQ(decision, kNo);
}

// PFBR reads its answer letter from the line as received, so a line of four characters or more
// is not refused for being three long once CR and LF are gone.
TEST(ReplyDecoders, PfbrTakesLinesThatAreShortOnlyAfterStripping) {
  struct Case {
    std::string line;
    ClsData::ModeType mode;
    ClsData::ProtcolType protcol;
    ClsData::ErrorCode code;
  };
  // The first row has four characters as received, the last one three, yet both shorten to "@00";
  // only the last is a length error. In the middle rows the line shortens to "@" plus two checksum
  // digits. "@" is 40 hex, so "40" matches and "41" is reported as a checksum error, which shows
  // that the checksum is taken from the shortened line.
  const Case cases[] = {
      {"@00\r", ClsData::ModeKnobStatus, ClsData::ProtcolEia485, ClsData::NoError},
      {"@4\n0", ClsData::ModeVersionCheck, ClsData::ProtcolTcpIp, ClsData::NoError},
      {"@4\n1", ClsData::ModeVersionCheck, ClsData::ProtcolTcpIp, ClsData::InvalidRcvChecksum},
      {"@00", ClsData::ModeKnobStatus, ClsData::ProtcolEia485, ClsData::InvalidRcvLength},
  };
  for (const Case& c : cases) {
    ClsData data;
    data.setPowerSeries(ClsData::PowerSeriesPFBR);
    ClsData::CmdSetting setting;
    setting.mode = c.mode;
    std::string rcvcmd = c.line;
    // Preset so that the empty comment expected further down must have been written by the call.
    std::string comment = "stale";
    std::string decision;
    EXPECT_EQ(data.CheckReceiveCommand_PFBR(rcvcmd, comment, setting, c.protcol, decision), c.code)
        << c.line;
    // Rows that expect an error compare the code alone; the others must come out without
    // explanation and with the no mark, since their fourth character is not "O".
    if (c.code == ClsData::NoError) {
      EXPECT_EQ(comment, "") << c.line;
      EXPECT_EQ(decision, kNo) << c.line;
    }
  }
}

// The status-query reader writes its answer into the line itself.
struct QueryCase {
  const char* name;
  // Compared as a whole: "@00QV" is known, but with a line end or with its correct checksum "47"
  // it counts as no query, and a well-formed reply then yields the unexpected-command text.
  std::string sendcmd;
  std::string line;
  ClsData::ErrorCode result;
  // On NoError this is the data or the refusal's text; on a length or checksum error it is the
  // received line without CR and LF. An unlisted refusal also keeps the line, so NoError alone
  // does not prove that data arrived.
  std::string rcvcmd;
  // Fixes the number of digits for the knob value: four with _10bit, three with _8bit. The version
  // has three characters and the status four in either unit.
  int32_t unit = ClsData::_10bit;
  // Kept apart from the argument below so that rows can make the two disagree.
  ClsData::ProtcolType recordProtcol = ClsData::ProtcolTcpIp;
  ClsData::ProtcolType protcolSet = ClsData::ProtcolTcpIp;
};

void PrintTo(const QueryCase& c, std::ostream* os) {
  *os << c.name;
}

class QueryReplies : public testing::TestWithParam<QueryCase> {};

TEST_P(QueryReplies, YieldsDataOrText) {
  const QueryCase& c = GetParam();
  ClsData data;
  // Unit and protocol have to be in the record before the call, since the expected lengths are
  // worked out from them.
  data.setUnit(c.unit);
  data.setProtcol(c.recordProtcol);
  std::string rcvcmd = c.line;
  EXPECT_EQ(data.CheckReceiveCommand_settingcheck(rcvcmd, c.sendcmd, c.protcolSet), c.result);
  EXPECT_EQ(rcvcmd, c.rcvcmd);
}

constexpr auto k8 = ClsData::_8bit;
constexpr auto kTcp = ClsData::ProtcolTcpIp;
// Stands in the line when the answer letter is neither "O" nor "N", or when the sent text is not
// one of the known queries. The result is still NoError.
const std::string kUnexpected = "이상 명령 오류";

// With _10bit a knob reply has 8 characters, or 10 with checksum; with _8bit it has 7 or 9. A
// refusal has 6 or 8, so in 10-bit units "@00N014E" has the length of a bare answer and its wrong
// checksum goes unnoticed, while in 8-bit units the same line is checked against 4F and fails.
// Under EIA-485 the pair adds two characters and belongs to the sum: "@00O102305" gives 21A, hence
// "1A". With EIA-485 in the record but TCP/IP as argument, the pair stays in the knob data as
// "102305".
const std::vector<QueryCase> kQueryCases = {
    {"empty", "@00QV", "", ClsData::NoData, "데이터가 없습니다"},
    {"knob_10bit", "@00QV", "@00O1023\r\n", ClsData::NoError, "1023"},
    {"knob_8bit", "@00QV", "@00O255", ClsData::NoError, "255", k8},
    {"command_setting", "@00QF", "@00O0512", ClsData::NoError, "0512"},
    {"version", "@00V", "@00O100", ClsData::NoError, "100"},
    {"version_ignores_unit", "@00V", "@00O100", ClsData::NoError, "100", k8},
    {"status", "@00QS", "@00O0000", ClsData::NoError, "0000"},
    {"status_ignores_unit", "@00QS", "@00O0000", ClsData::NoError, "0000", k8},
    // A verified checksum is not part of the data.
    {"knob_checksum_dropped", "@00QV", "@00O1023B5", ClsData::NoError, "1023"},
    {"knob_8bit_checksum_dropped", "@00QV", "@00O2558B", ClsData::NoError, "255", k8},
    {"knob_wrong_checksum", "@00QV", "@00O1023B4", ClsData::InvalidRcvChecksum, "@00O1023B4"},
    {"refused_bare", "@00QV", "@00N01", ClsData::NoError, "명령 불량 오류"},
    // At OK length 7 eight characters are a bare accepted length first: no checksum verified.
    {"refused_checksum_unverified", "@00QV", "@00N014E", ClsData::NoError, "명령 불량 오류"},
    {"refused_checksum_verified_8bit", "@00QV", "@00N014E", ClsData::InvalidRcvChecksum, "@00N014E",
     k8},
    {"refused_checksum_8bit", "@00QV", "@00N014F", ClsData::NoError, "명령 불량 오류", k8},
    {"refused_02", "@00QS", "@00N02", ClsData::NoError, "체크섬 오류"},
    {"refused_03", "@00V", "@00N03", ClsData::NoError, "설정 범위를 벗어난 오류"},
    {"refused_unlisted", "@00QF", "@00N09", ClsData::NoError, "@00N09"},
    {"other_letter", "@00QS", "@00X1234", ClsData::NoError, kUnexpected},
    {"not_a_query", "@01QV", "@00N01", ClsData::NoError, kUnexpected},
    {"query_with_line_end", "@00QV\r\n", "@00N01", ClsData::NoError, kUnexpected},
    {"query_with_checksum", "@00QV47", "@00N01", ClsData::NoError, kUnexpected},
    {"version_five_chars", "@00V", "@00O1", ClsData::InvalidRcvLength, "@00O1"},
    {"not_a_query_start_only", "@00X", "@", ClsData::InvalidRcvLength, "@"},
    {"not_a_query_start_and_checksum", "@00X", "@40\r\n", ClsData::InvalidRcvLength, "@40"},
    // EIA-485: the lengths follow the record, the pair's removal the argument ("@00V" aside).
    {"eia_version", "@00V", "@00O10005", ClsData::NoError, "100", ClsData::_10bit, kEia, kEia},
    {"eia_knob", "@00QV", "@00O102305", ClsData::NoError, "1023", ClsData::_10bit, kEia, kEia},
    {"eia_knob_8bit", "@00QV", "@00O25505", ClsData::NoError, "255", k8, kEia, kEia},
    {"eia_knob_checksum", "@00QV", "@00O1023051A", ClsData::NoError, "1023", ClsData::_10bit, kEia,
     kEia},
    // Data and pair are counted in characters, whatever their bytes.
    {"eia_knob_korean_data", "@00QV", "@00O1가2305", ClsData::NoError, "1가23", ClsData::_10bit,
     kEia, kEia},
    {"eia_knob_korean_pair", "@00QV", "@00O1023가5", ClsData::NoError, "1023", ClsData::_10bit,
     kEia, kEia},
    {"eia_record_only", "@00QV", "@00O102305", ClsData::NoError, "102305", ClsData::_10bit, kEia,
     kTcp},
    {"eia_version_follows_record", "@00V", "@00O10005", ClsData::NoError, "100", ClsData::_10bit,
     kEia, kTcp},
    {"eia_argument_only_no_pair", "@00QV", "@00O1023", ClsData::InvalidRcvLength, "@00O1023",
     ClsData::_10bit, kTcp, kEia},
    {"eia_ok_in_refusal_length", "@00V", "@00O1234", ClsData::InvalidRcvLength, "@00O1234",
     ClsData::_10bit, kEia, kEia},
};

// ValuesIn copies the table, and each row is a test of its own, so one failing reply does not hide
// the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, QueryReplies, testing::ValuesIn(kQueryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
