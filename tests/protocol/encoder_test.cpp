/*
 * Checks the command text ClsData builds from its settings, along with the Korean comment and the
 * result code. A table row pairs a setup function with the expected outcome; EncoderTable runs the
 * setup on a new ClsData, calls MakeSendCommand and compares all three. Pd3 and Pfbr make the
 * setups, and two instantiations send the rows of both lists through the same test body. The
 * EncoderDispatch tests stand apart: one compares direct encoder calls with the dispatch, the
 * other follows a power state across Init.
 */
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Tessaran::ClsData;

struct Case {
  // Ends up in the test's name, so it must be unique within its list and made of letters, digits
  // and underscores. power_state_7 may stand in both lists because the instantiation prefix tells
  // them apart.
  const char* name;
  // Runs on a freshly constructed object, so a row lists just the settings that differ from the
  // defaults.
  std::function<void(ClsData&)> setup;
  ClsData::ErrorCode result;
  std::string frame;  // without CR LF; empty when the result is an error
  std::string comment;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class EncoderTable : public testing::TestWithParam<Case> {};

TEST_P(EncoderTable, BuildsFrameAndComment) {
  const Case& c = GetParam();
  ClsData data;
  c.setup(data);
  // Out-texts must be emptied on every path, so start them with something in them.
  std::string frame = "stale";
  std::string comment = "stale";
  EXPECT_EQ(data.MakeSendCommand(frame, comment), c.result);
  // An error row must leave no text at all, not a lone CR LF. For the other rows the line end is
  // added here, so "@00F100" is compared as that text plus CR LF.
  EXPECT_EQ(frame, c.frame.empty() ? "" : c.frame + "\r\n");
  EXPECT_EQ(comment, c.comment);
}

// Makes a setup from a mode and a channel counted from 0: channel 0 is L1 in the comment, 7 is L8,
// and 8 means all channels. The power series is left as a new ClsData has it unless more changes
// it.
auto Pd3(int mode, int channel, std::function<void(ClsData&)> more = nullptr) {
  // Captures by copy, since the closure is called long after this function has returned and its
  // parameters are gone.
  return [=](ClsData& d) {
    d.setMode(mode);
    d.setChannel(channel);
    // Runs last, so a row can override anything set above. The test skips an empty function, which
    // would throw std::bad_function_call if called.
    if (more) more(d);
  };
}

// Like Pd3, but selects the PFBR series and takes no channel: the expected frames carry 00 for it
// whatever the setting.
auto Pfbr(int mode, std::function<void(ClsData&)> more = nullptr) {
  return [=](ClsData& d) {
    d.setPowerSeries(ClsData::PowerSeriesPFBR);
    d.setMode(mode);
    if (more) more(d);
  };
}

// Frames and comments worked out by hand from the controller's command tables.
const std::vector<Case> kPd3Cases = {
    {"dimmer_ch1", Pd3(ClsData::ModeDimmer, 0, [](ClsData& d) { d.setDimmer(100); }),
     ClsData::NoError, "@00F10077", "L1 조광 100"},
    {"dimmer_ch3", Pd3(ClsData::ModeDimmer, 2, [](ClsData& d) { d.setDimmer3(50); }),
     ClsData::NoError, "@02F0507D", "L3 조광 050"},
    {"light_ch4", Pd3(ClsData::ModeLight, 3, [](ClsData& d) { d.setLightMode4(5); }),
     ClsData::NoError, "@03S055B", "L4 발광 모드 600μs"},
    {"power_all_on",
     Pd3(ClsData::ModePowerOnOff, 8, [](ClsData& d) { d.setPowerOnOff(ClsData::TypeOn); }),
     ClsData::NoError, "@FFL149", "모든 채널 ON"},
    {"status_ch1", Pd3(ClsData::ModeCheckSettingStatus, 0), ClsData::NoError, "@00MED",
     "L1 설정 상태 확인"},
    {"overcurrent", Pd3(ClsData::ModeCheckOverCurrent, 0), ClsData::NoError, "@00CE3",
     "과전류 확인"},
    {"init_all", Pd3(ClsData::ModeInitAllChannel, 0), ClsData::NoError, "@00RF2",
     "모든 채널의 초기화"},
    {"version_not_built", Pd3(ClsData::ModeVersionCheck, 0), ClsData::NoError, "@40", ""},
    {"mode_42_not_built", Pd3(42, 3), ClsData::NoError, "@40", ""},
    // All channels where a single one is needed.
    {"dimmer_all", Pd3(ClsData::ModeDimmer, 8), ClsData::InvalidChDimmer, "", ""},
    {"light_all", Pd3(ClsData::ModeLight, 8), ClsData::InvalidChFlash, "", ""},
    {"status_all", Pd3(ClsData::ModeCheckSettingStatus, 8), ClsData::InvalidChCheckStatus, "", ""},
    {"overcurrent_ignores_all", Pd3(ClsData::ModeCheckOverCurrent, 8), ClsData::NoError, "@00CE3",
     "과전류 확인"},
    {"init_ignores_all", Pd3(ClsData::ModeInitAllChannel, 8), ClsData::NoError, "@00RF2",
     "모든 채널의 초기화"},
    // Each channel reads its own property, channel 8 included.
    {"dimmer_ch5_reads_dimmer5",
     Pd3(ClsData::ModeDimmer, 4,
         [](ClsData& d) {
           // A decoy: if channel 5 read the first property, the frame would hold 001 instead of
           // 007.
           d.setDimmer(1);
           d.setDimmer5(7);
         }),
     ClsData::NoError, "@04F00781", "L5 조광 007"},
    {"dimmer_ch8", Pd3(ClsData::ModeDimmer, 7, [](ClsData& d) { d.setDimmer8(255); }),
     ClsData::NoError, "@07F25589", "L8 조광 255"},
    {"power_ch8_off", Pd3(ClsData::ModePowerOnOff, 7), ClsData::NoError, "@07L023", "L8 OFF"},
    {"power_all_reads_ch1",
     Pd3(ClsData::ModePowerOnOff, 8,
         [](ClsData& d) {
           // The two channels disagree on purpose. With all channels selected the state comes from
           // channel 1, so OFF must win over the ON of channel 2.
           d.setPowerOnOff(ClsData::TypeOff);
           d.setPowerOnOff2(ClsData::TypeOn);
         }),
     ClsData::NoError, "@FFL048", "모든 채널 OFF"},
    {"light_10_is_40ms", Pd3(ClsData::ModeLight, 0, [](ClsData& d) { d.setLightMode(10); }),
     ClsData::NoError, "@00S1054", "L1 발광 모드 40ms"},
    {"light_always", Pd3(ClsData::ModeLight, 1), ClsData::NoError, "@01S0054",
     "L2 발광 모드 상시 발광"},
    // No range tests: numbers keep all their digits and their sign.
    {"dimmer_1000", Pd3(ClsData::ModeDimmer, 0, [](ClsData& d) { d.setDimmer(1000); }),
     ClsData::NoError, "@00F1000A7", "L1 조광 1000"},
    {"dimmer_negative", Pd3(ClsData::ModeDimmer, 0, [](ClsData& d) { d.setDimmer(-1); }),
     ClsData::NoError, "@00F-001A4", "L1 조광 -001"},
    {"dimmer_int_min", Pd3(ClsData::ModeDimmer, 0, [](ClsData& d) { d.setDimmer(INT32_MIN); }),
     ClsData::NoError, "@00F-214748364822", "L1 조광 -2147483648"},
    {"light_unlabelled", Pd3(ClsData::ModeLight, 0, [](ClsData& d) { d.setLightMode(123); }),
     ClsData::NoError, "@00S12389", "L1 발광 모드 "},
    {"power_state_7",
     Pd3(ClsData::ModePowerOnOff, 0,
         [](ClsData& d) { d.setPowerOnOff(static_cast<ClsData::OnOffType>(7)); }),
     ClsData::NoError, "@00L01C", "L1 "},
    // A channel outside 0 to 8 matches no property.
    {"dimmer_ch9", Pd3(ClsData::ModeDimmer, 9), ClsData::NoError, "@09A9", ""},
    {"dimmer_ch_minus1", Pd3(ClsData::ModeDimmer, -1), ClsData::NoError, "@-01CE", ""},
    {"status_ch9", Pd3(ClsData::ModeCheckSettingStatus, 9), ClsData::NoError, "@09MF6",
     " 설정 상태 확인"},
    // Frame switches.
    {"no_checksum",
     Pd3(ClsData::ModeDimmer, 0,
         [](ClsData& d) {
           d.setDimmer(100);
           // Leaves off the two hex digits at the end. With them, the ASCII codes of "@00F100" add
           // up to 0x177 and the low byte, 77, is appended, as in dimmer_ch1.
           d.setSumCheckEnable(false);
         }),
     ClsData::NoError, "@00F100", "L1 조광 100"},
    {"eia485_id0",
     Pd3(ClsData::ModeDimmer, 0,
         [](ClsData& d) {
           d.setDimmer(100);
           // Adds the ID as two digits between the data and the checksum, and the sum covers it:
           // "00" adds 0x60 to 0x177, giving 0x1D7 and so D7.
           d.setProtcol(ClsData::ProtcolEia485);
         }),
     ClsData::NoError, "@00F10000D7", "L1 조광 100"},
    {"eia485_id7_no_sum",
     Pd3(ClsData::ModeDimmer, 0,
         [](ClsData& d) {
           d.setDimmer(100);
           d.setProtcol(ClsData::ProtcolEia485);
           // Padded to two digits, so 7 becomes 07 at the end of the frame.
           d.setIdSetting(7);
           d.setSumCheckEnable(false);
         }),
     ClsData::NoError, "@00F10007", "L1 조광 100"},
    {"eia485_id100",
     Pd3(ClsData::ModeInitAllChannel, 0,
         [](ClsData& d) {
           d.setProtcol(ClsData::ProtcolEia485);
           // Two digits is a minimum width, not a limit: 100 is written in full.
           d.setIdSetting(100);
           d.setSumCheckEnable(false);
         }),
     ClsData::NoError, "@00R100", "모든 채널의 초기화"},
    {"eia485_not_built",
     Pd3(ClsData::ModeErrorReset, 0,
         [](ClsData& d) {
           d.setProtcol(ClsData::ProtcolEia485);
           // The ID is added even when the mode has no body. The frame is then "@03" and its sum,
           // 0x40 + 0x30 + 0x33 = 0xA3.
           d.setIdSetting(3);
         }),
     ClsData::NoError, "@03A3", ""},
    {"udp_like_tcp",
     Pd3(ClsData::ModeDimmer, 0,
         [](ClsData& d) {
           d.setDimmer(100);
           // UDP adds no ID, so the frame equals the one of dimmer_ch1.
           d.setProtcol(ClsData::ProtcolUdpIp);
         }),
     ClsData::NoError, "@00F10077", "L1 조광 100"},
    // Only PFBR (3) changes the encoder; other numbers take the shared one.
    {"series_psb3",
     Pd3(ClsData::ModeDimmer, 0,
         [](ClsData& d) {
           d.setDimmer(100);
           d.setPowerSeries(ClsData::PowerSeriesPSB3);
         }),
     ClsData::NoError, "@00F10077", "L1 조광 100"},
    {"series_pscc",
     Pd3(ClsData::ModeDimmer, 0,
         [](ClsData& d) {
           d.setDimmer(100);
           d.setPowerSeries(ClsData::PowerSeriesPSCC);
         }),
     ClsData::NoError, "@00F10077", "L1 조광 100"},
    {"series_17",
     Pd3(ClsData::ModeDimmer, 0,
         [](ClsData& d) {
           d.setDimmer(100);
           // Matches no named series, yet still yields the three-digit frame of the shared
           // encoder.
           d.setPowerSeries(17);
         }),
     ClsData::NoError, "@00F10077", "L1 조광 100"},
};

// Rows for the PFBR encoder. Its dimmer value has at least four digits, or three in the 8-bit
// unit, and a row that sets no unit gets four. "@00F0100" adds up to 0x1A7, hence A7. A mode
// without a body still keeps the channel digits here: "@00" gives A0, where the shared encoder
// sends "@" and 40.
const std::vector<Case> kPfbrCases = {
    {"dimmer_10bit", Pfbr(ClsData::ModeDimmer, [](ClsData& d) { d.setDimmer(100); }),
     ClsData::NoError, "@00F0100A7", "L1 조광 0100"},
    {"dimmer_8bit",
     Pfbr(ClsData::ModeDimmer,
          [](ClsData& d) {
            d.setDimmer(100);
            d.setUnit(ClsData::_8bit);
          }),
     ClsData::NoError, "@00F10077", "L1 조광 100"},
    {"dimmer_8bit_capped",
     Pfbr(ClsData::ModeDimmer,
          [](ClsData& d) {
            // Above the 8-bit range, so 255 is sent, and the comment shows the capped value too.
            d.setDimmer(300);
            d.setUnit(ClsData::_8bit);
          }),
     ClsData::NoError, "@00F25582", "L1 조광 255"},
    {"dimmer_8bit_255",
     Pfbr(ClsData::ModeDimmer,
          [](ClsData& d) {
            d.setDimmer(255);
            d.setUnit(ClsData::_8bit);
          }),
     ClsData::NoError, "@00F25582", "L1 조광 255"},
    {"dimmer_8bit_256",
     Pfbr(ClsData::ModeDimmer,
          [](ClsData& d) {
            // The first value that is capped; together with the 255 row it pins the limit from
            // both sides.
            d.setDimmer(256);
            d.setUnit(ClsData::_8bit);
          }),
     ClsData::NoError, "@00F25582", "L1 조광 255"},
    {"dimmer_unit5_is_8bit",
     Pfbr(ClsData::ModeDimmer,
          [](ClsData& d) {
            d.setDimmer(100);
            // A unit that is neither named value is handled as 8-bit, so 100 has three digits
            // here, not four.
            d.setUnit(5);
          }),
     ClsData::NoError, "@00F10077", "L1 조광 100"},
    {"dimmer_10bit_256", Pfbr(ClsData::ModeDimmer, [](ClsData& d) { d.setDimmer(256); }),
     ClsData::NoError, "@00F0256B3", "L1 조광 0256"},
    {"dimmer_10bit_1023", Pfbr(ClsData::ModeDimmer, [](ClsData& d) { d.setDimmer(1023); }),
     ClsData::NoError, "@00F1023AC", "L1 조광 1023"},
    {"dimmer_10bit_negative", Pfbr(ClsData::ModeDimmer, [](ClsData& d) { d.setDimmer(-1); }),
     ClsData::NoError, "@00F-0001D4", "L1 조광 -0001"},
    {"dimmer_8bit_negative",
     Pfbr(ClsData::ModeDimmer,
          [](ClsData& d) {
            // The cap works at the upper end alone: -1 passes through, and the sign comes on top
            // of the three digits.
            d.setDimmer(-1);
            d.setUnit(ClsData::_8bit);
          }),
     ClsData::NoError, "@00F-001A4", "L1 조광 -001"},
    {"dimmer_10bit_12345", Pfbr(ClsData::ModeDimmer, [](ClsData& d) { d.setDimmer(12345); }),
     ClsData::NoError, "@00F12345E5", "L1 조광 12345"},
    {"dimmer_ignores_channel",
     Pfbr(ClsData::ModeDimmer,
          [](ClsData& d) {
            // Neither the channel nor the property of channel 8 may show: the frame keeps 00 and
            // the 100 of the first dimmer.
            d.setChannel(ClsData::ChAll);
            d.setDimmer(100);
            d.setDimmer8(9);
          }),
     ClsData::NoError, "@00F0100A7", "L1 조광 0100"},
    {"power_on", Pfbr(ClsData::ModePowerOnOff), ClsData::NoError, "@00L11D", "L1 ON"},
    {"power_off",
     Pfbr(ClsData::ModePowerOnOff, [](ClsData& d) { d.setPowerOnOff(ClsData::TypeOff); }),
     ClsData::NoError, "@00L01C", "L1 OFF"},
    {"power_state_7",
     Pfbr(ClsData::ModePowerOnOff,
          [](ClsData& d) { d.setPowerOnOff(static_cast<ClsData::OnOffType>(7)); }),
     ClsData::NoError, "@00L01C", "L1 "},
    {"knob", Pfbr(ClsData::ModeKnobStatus), ClsData::NoError, "@00QV47", "L1 조작 노브 값 "},
    {"command", Pfbr(ClsData::ModeCommandStatus), ClsData::NoError, "@00QF37", "L1 명령 설정 "},
    {"version", Pfbr(ClsData::ModeVersionCheck), ClsData::NoError, "@00VF6", "L1 버전 "},
    {"status", Pfbr(ClsData::ModeStatusCheck), ClsData::NoError, "@00QS44", "L1 상태 "},
    {"light_not_built", Pfbr(ClsData::ModeLight), ClsData::NoError, "@00A0", ""},
    {"error_reset_not_built", Pfbr(ClsData::ModeErrorReset), ClsData::NoError, "@00A0", ""},
    {"overcurrent_not_built", Pfbr(ClsData::ModeCheckOverCurrent), ClsData::NoError, "@00A0", ""},
    {"mode_minus1", Pfbr(-1), ClsData::NoError, "@00A0", ""},
    {"eia485_version_no_sum",
     Pfbr(ClsData::ModeVersionCheck,
          [](ClsData& d) {
            d.setProtcol(ClsData::ProtcolEia485);
            d.setIdSetting(42);
            d.setSumCheckEnable(false);
          }),
     ClsData::NoError, "@00V0", "L1 버전 "},
    {"eia485_version",
     Pfbr(ClsData::ModeVersionCheck,
          [](ClsData& d) {
            d.setProtcol(ClsData::ProtcolEia485);
            // With the checksum on, "@00V0" adds up to 0x126, so 26 follows.
            d.setIdSetting(42);
          }),
     ClsData::NoError, "@00V026", "L1 버전 "},
};

// The prefix keeps these names apart from the PFBR ones. The lambda replaces the default
// numbering, so a failure shows the row's name.
INSTANTIATE_TEST_SUITE_P(Pd3Psb3Pscc, EncoderTable, testing::ValuesIn(kPd3Cases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Pfbr, EncoderTable, testing::ValuesIn(kPfbrCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The dispatch picks the encoder by series; a direct call ignores the series.
TEST(EncoderDispatch, DirectEncodersMatchDispatch) {
  // Hides the table's Case inside this test; here a row is a series and its full frame, line end
  // included.
  struct Case {
    ClsData::PowerType series;
    std::string frame;
  };
  // The same dimmer value of 100 gives a different frame per encoder, three digits against four,
  // so a call that reached the wrong encoder cannot pass.
  const Case cases[] = {{ClsData::PowerSeriesPD3, "@00F10077\r\n"},
                        {ClsData::PowerSeriesPFBR, "@00F0100A7\r\n"}};
  for (const Case& c : cases) {
    // Pairs each encoder with both series, four direct calls in all. The two mismatched pairs show
    // whether an encoder looks at the series.
    for (const Case& other : cases) {
      ClsData data;
      data.setMode(ClsData::ModeDimmer);
      data.setDimmer(100);
      data.setPowerSeries(other.series);  // what a direct call must not look at
      std::string direct;
      std::string comment;
      if (c.series == ClsData::PowerSeriesPFBR) {
        data.MakeSendCommandPFBR(direct, comment);
      } else {
        data.MakeSendCommandPSB3_PSCC_PD3(direct, comment);
      }
      EXPECT_EQ(direct, c.frame) << c.series << " called under " << other.series;
    }
    ClsData data;
    data.setMode(ClsData::ModeDimmer);
    data.setDimmer(100);
    // Now the series matches the encoder, and MakeSendCommand must arrive at the same frame by
    // itself.
    data.setPowerSeries(c.series);
    std::string dispatched;
    std::string comment;
    EXPECT_EQ(data.MakeSendCommand(dispatched, comment), ClsData::NoError);
    EXPECT_EQ(dispatched, c.frame) << c.series;
  }
}

// Channel 2 starts switched off after construction but switched on after Init, so the two are not
// interchangeable. The frames differ in the state digit, 0 against 1, which also moves the
// checksum from 1D to 1E.
TEST(EncoderDispatch, PowerStateOfChannel2FollowsConstructionAndInit) {
  ClsData data;
  data.setMode(ClsData::ModePowerOnOff);
  data.setChannel(ClsData::Ch2);
  std::string frame;
  std::string comment;
  data.MakeSendCommand(frame, comment);
  EXPECT_EQ(frame, "@01L01D\r\n");
  data.Init();
  // Mode and channel are set again so that the second frame does not depend on what Init leaves in
  // them.
  data.setMode(ClsData::ModePowerOnOff);
  data.setChannel(ClsData::Ch2);
  data.MakeSendCommand(frame, comment);
  EXPECT_EQ(frame, "@01L11E\r\n");
  EXPECT_EQ(comment, "L2 ON");
}

}  // namespace
