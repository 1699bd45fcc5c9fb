/*
 * Checks the simulated dimmer controller at two levels: single commands through
 * Controller::Handle, and raw bytes through Conversation, which cuts a connection's stream into
 * lines and has a Controller answer them. Tables of commands and expected replies run through one
 * parameterised test; the other tests cover stored state, configuration limits and commands built
 * by the library's own encoder. Handle takes a command without its closing CR LF and returns a
 * reply that includes it, or an empty string when the controller stays silent. Expected checksums
 * come from Sum, so that helper is itself checked against literal values.
 */
#include <gtest/gtest.h>

#include "support/oracle.h"

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/controller.h"
#include "simulator/conversation.h"
#include "tessaran/tessaran.h"

namespace {

using Tessaran::ClsData;
using Tessaran::Simulator::Controller;
using Tessaran::Simulator::ControllerConfig;
using Tessaran::Simulator::Conversation;
using Tessaran::Simulator::Exchange;

using tessaran_test::Sum;

// Completes a frame with the checksum over all its characters, "@" included. Table entries that
// spell the checksum out, such as "@00OEF", do not depend on this helper.
std::string S(std::string frame) {
  return frame + Sum(frame);
}

// The flag governs the checksum on replies only. A command may carry one or leave it out either
// way: with false, "@00F10077" is still accepted and answered with a bare "@00O".
ControllerConfig Pd3(bool sum = true) {
  ControllerConfig c;
  c.replyChecksum = sum;
  return c;
}

// On the bus the ID follows the data and precedes the checksum, so "@00F10007" is channel 00,
// level 100, ID 07.
ControllerConfig Pd3Bus(int id) {
  ControllerConfig c;
  c.eia485 = true;
  c.id = id;
  return c;
}

// The knob stands at 1000 because that fits 10 bits but not 8: the same setting then shows both
// the plain value and the cap at 255.
ControllerConfig Pfbr(ClsData::UnitChoice unit = ClsData::_10bit, bool bus = false, int id = 0) {
  ControllerConfig c;
  c.series = ClsData::PowerSeriesPFBR;
  c.unit = unit;
  c.eia485 = bus;
  c.id = id;
  c.knob = 1000;
  return c;
}

// One table row. Each row gets a fresh controller, so the commands in `before` are the only
// history the checked command sees.
struct Case {
  const char* name;
  ControllerConfig config;
  std::vector<std::string> before;  // commands sent first, answers not checked
  std::string command;
  std::string reply;  // without CR LF; empty: no reply at all
};

// googletest finds this overload through the namespace of Case and prints the row's name when a
// test fails, in place of a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ModelTable : public testing::TestWithParam<Case> {};

TEST_P(ModelTable, Replies) {
  const Case& c = GetParam();
  Controller controller(c.config);
  for (const std::string& command : c.before) controller.Handle(command);
  const std::string reply = controller.Handle(c.command);
  // An expected silence must be a truly empty string, so CR LF is added only when the row names a
  // reply.
  EXPECT_EQ(reply, c.reply.empty() ? "" : c.reply + "\r\n");
}

// The checksum on a command is optional, and the replies are the same with or without it:
// "@00F100" and "@00F10077" both draw "@00OEF". For the on/off command both FF and 08 mean all
// channels, and the reply repeats whichever was sent. Initialising puts level, light mode and
// on/off back to zero, as status_after_init shows.
const std::vector<Case> kAccepted = {
    {"dimmer_with_sum", Pd3(), {}, "@00F10077", "@00OEF"},
    {"dimmer_without_sum", Pd3(), {}, "@00F100", "@00OEF"},
    {"dimmer_ch8_max", Pd3(), {}, S("@07F255"), S("@07O")},
    {"dimmer_zero", Pd3(), {}, "@02F000", S("@02O")},
    {"light_mode", Pd3(), {}, "@03S055B", S("@03O")},
    {"light_mode_10", Pd3(), {}, "@00S10", S("@00O")},
    {"power_all", Pd3(), {}, "@FFL149", S("@FFO")},
    {"power_all_as_08", Pd3(), {}, "@08L1", S("@08O")},
    {"power_off", Pd3(), {}, "@07L023", S("@07O")},
    {"overcurrent", Pd3(), {}, "@00CE3", S("@00O00")},
    {"init", Pd3(), {}, "@00RF2", S("@00O")},
    {"status_fresh", Pd3(), {}, "@00MED", S("@00OF000,S00,L0")},
    {"status_after_set", Pd3(), {"@05F200", "@05S07", "@05L1"}, "@05M", S("@05OF200,S07,L1")},
    {"status_other_channel_untouched", Pd3(), {"@05F200"}, "@04M", S("@04OF000,S00,L0")},
    {"status_after_all_on", Pd3(), {"@FFL1"}, "@06M", S("@06OF000,S00,L1")},
    {"status_after_init",
     Pd3(),
     {"@01F099", "@01S03", "@01L1", "@00R"},
     "@01M",
     S("@01OF000,S00,L0")},
    {"psb3_same_as_pd3",
     [] {
       // The lambda is called on the spot, so the row can change one field of the configuration
       // and still sit inside the initialiser. The command and reply are those of dimmer_with_sum.
       auto c = Pd3();
       c.series = ClsData::PowerSeriesPSB3;
       return c;
     }(),
     {},
     "@00F10077",
     "@00OEF"},
    {"pscc_same_as_pd3",
     [] {
       // This series is checked on the overcurrent query, against the same reply as the
       // "overcurrent" row.
       auto c = Pd3();
       c.series = ClsData::PowerSeriesPSCC;
       return c;
     }(),
     {},
     "@00CE3",
     S("@00O00")},
    {"replies_without_sum", Pd3(false), {}, "@00F10077", "@00O"},
    {"status_without_sum", Pd3(false), {"@00F001"}, "@00M", "@00OF001,S00,L0"},
};

// The two digits after N tell the reason: 01 for a frame of no known form, 02 for a wrong
// checksum, 03 for a value or channel out of range. The form is judged before the range, so
// "@00F1000" with a digit too many is 01 while "@00F256" is 03. A minus sign still makes a number,
// hence 03 for "-01". Checksums must be upper case: 7D would be right for "@02F050", but 7d is
// refused. When the channel cannot be read, the refusal names channel 00.
const std::vector<Case> kRefused = {
    {"unknown_letter", Pd3(), {}, "@00X", "@00N014F"},
    {"pfbr_query_on_pd3", Pd3(), {}, "@00QV47", "@00N014F"},
    {"version_on_pd3", Pd3(), {}, "@00VF6", "@00N014F"},
    {"bare_start", Pd3(), {}, "@40", "@00N014F"},
    {"no_start_character", Pd3(), {}, "00F100", "@00N014F"},
    {"plain_garbage", Pd3(), {}, "hello", "@00N014F"},
    {"wrong_checksum", Pd3(), {}, "@00F10078", S("@00N02")},
    {"lower_case_checksum", Pd3(), {}, "@02F0507d", S("@02N02")},
    {"level_256", Pd3(), {}, "@00F256", "@00N0351"},
    {"level_999", Pd3(), {}, S("@00F999"), "@00N0351"},
    {"level_negative", Pd3(), {}, "@00F-01", "@00N0351"},
    {"level_four_digits", Pd3(), {}, "@00F1000", "@00N014F"},
    {"level_not_a_number", Pd3(), {}, "@00F1A0", "@00N014F"},
    {"level_with_blank", Pd3(), {}, "@00F 10", "@00N014F"},
    {"dimmer_channel_08", Pd3(), {}, "@08F100", S("@08N03")},
    {"dimmer_all_channels", Pd3(), {}, "@FFF100", S("@FFN03")},
    {"channel_not_a_number", Pd3(), {}, "@AAF100", "@00N014F"},
    {"channel_lower_ff", Pd3(), {}, "@ffL1", "@00N014F"},
    {"light_11", Pd3(), {}, "@00S11", "@00N0351"},
    {"status_channel_08", Pd3(), {}, "@08M", S("@08N03")},
    {"power_state_2", Pd3(), {}, "@00L2", "@00N0351"},
    {"power_channel_09", Pd3(), {}, "@09L1", S("@09N03")},
    {"overcurrent_channel_01", Pd3(), {}, "@01C", S("@01N03")},
    {"init_all_channels", Pd3(), {}, "@FFR", S("@FFN03")},
    {"too_long_for_any_form", Pd3(), {}, "@00F1007", "@00N014F"},
    {"non_ascii", Pd3(), {}, "@00F1\xC3\xA9", "@00N014F"},
    {"control_byte", Pd3(), {}, "@00F1\t0", "@00N014F"},
    {"refusal_without_sum", Pd3(false), {}, "@00X", "@00N01"},
};

// Replies end with the controller's own ID before the checksum, so in "@02OF050,S00,L007" the tail
// is on/off 0 and then ID 07. The checksum is judged before the ID: "@00F10003FF" is meant for ID
// 03, yet controller 07 refuses it. PFBR commands carry a single-digit ID that must be 0, while
// the replies hold the configured ID: "@00V0" draws version 100 and ID 05. Its refusal numbers
// differ too: 00 stands for an unknown form, 01 for a wrong checksum.
const std::vector<Case> kBus = {
    {"pd3_id07_plain", Pd3Bus(7), {}, "@00F10007", S("@00O07")},
    {"pd3_id07_with_sum", Pd3Bus(7), {}, S("@00F10007"), S("@00O07")},
    {"pd3_id00_worked_example", Pd3Bus(0), {}, "@00F10000D7", "@00O00" + Sum("@00O00")},
    {"pd3_other_id_silent", Pd3Bus(7), {}, "@00F10003", ""},
    {"pd3_other_id_with_sum_silent", Pd3Bus(7), {}, S("@00F10003"), ""},
    {"pd3_missing_id", Pd3Bus(7), {}, "@00F100", S("@00N0107")},
    {"pd3_id_not_a_number", Pd3Bus(7), {}, "@00F1000A", S("@00N0107")},
    {"pd3_bad_sum_before_id", Pd3Bus(7), {}, "@00F10003FF", S("@00N0207")},
    {"pd3_status", Pd3Bus(7), {"@02F05007"}, "@02M07", S("@02OF050,S00,L007")},
    {"pd3_range", Pd3Bus(7), {}, "@00F30007", S("@00N0307")},
    {"pfbr_version_plain", Pfbr(ClsData::_10bit, true, 5), {}, "@00V0", S("@00O10005")},
    {"pfbr_version_sum", Pfbr(ClsData::_10bit, true, 5), {}, "@00V026", S("@00O10005")},
    {"pfbr_id_other_than_0", Pfbr(ClsData::_10bit, true, 5), {}, "@00V5", ""},
    {"pfbr_knob", Pfbr(ClsData::_10bit, true, 5), {}, "@00QV0", S("@00O100005")},
    // The bus's own refusal numbers, as worked out for this series' replies.
    {"pfbr_bus_unknown_is_00", Pfbr(ClsData::_10bit, true, 5), {}, "@00X0", "@00N0005B3"},
    {"pfbr_bus_checksum_is_01", Pfbr(ClsData::_10bit, true, 5), {}, "@00V027", "@00N0105B4"},
    {"pfbr_bus_garbled_is_02", Pfbr(ClsData::_10bit, true, 5), {}, "@00V\x80", "@00N0205B5"},
    {"pfbr_bus_range_is_03", Pfbr(ClsData::_10bit, true, 5), {}, "@00F10240", "@00N0305B6"},
    {"pfbr_bus_length_is_00", Pfbr(ClsData::_10bit, true, 5), {}, "@00F0100", "@00N0005B3"},
    {"pfbr_bus_8bit_dimmer", Pfbr(ClsData::_8bit, true, 5), {}, "@00F2550", S("@00O05")},
};

// This series has channel 00 alone, so even FF is refused with 03. The unit fixes the number of
// digits: four at 10 bits, up to 1023, and three at 8 bits, up to 255. A level with the wrong
// digit count is therefore a malformed frame, 01, and not a range error: "@00F100" fails at 10
// bits though 100 would be a valid level. Queries that report a level use the same width, so a
// stored 512 reads back as 0512.
const std::vector<Case> kPfbr = {
    {"dimmer_10bit", Pfbr(), {}, "@00F0100A7", "@00OEF"},
    {"dimmer_10bit_max", Pfbr(), {}, "@00F1023AC", "@00OEF"},
    {"dimmer_10bit_over", Pfbr(), {}, "@00F1024", "@00N0351"},
    {"dimmer_3_digits_at_10bit", Pfbr(), {}, "@00F100", "@00N014F"},
    {"dimmer_8bit", Pfbr(ClsData::_8bit), {}, "@00F10077", "@00OEF"},
    {"dimmer_8bit_max", Pfbr(ClsData::_8bit), {}, "@00F25582", "@00OEF"},
    {"dimmer_8bit_over", Pfbr(ClsData::_8bit), {}, "@00F256", "@00N0351"},
    {"dimmer_4_digits_at_8bit", Pfbr(ClsData::_8bit), {}, "@00F0100", "@00N014F"},
    {"dimmer_channel_01", Pfbr(), {}, "@01F0100", S("@01N03")},
    {"dimmer_all_channels", Pfbr(), {}, "@FFF0100", S("@FFN03")},
    {"power_on", Pfbr(), {}, "@00L11D", "@00OEF"},
    {"power_all_channels", Pfbr(), {}, "@FFL1", S("@FFN03")},
    {"knob_10bit", Pfbr(), {}, "@00QV47", S("@00O1000")},
    {"knob_8bit_capped", Pfbr(ClsData::_8bit), {}, "@00QV47", S("@00O255")},
    {"command_setting_fresh", Pfbr(), {}, "@00QF37", S("@00O0000")},
    {"command_setting_after_set", Pfbr(), {"@00F0512"}, "@00QF37", S("@00O0512")},
    {"command_setting_8bit", Pfbr(ClsData::_8bit), {"@00F200"}, "@00QF", S("@00O200")},
    {"version", Pfbr(), {}, "@00VF6", S("@00O100")},
    {"status", Pfbr(), {}, "@00QS44", S("@00O0000")},
    {"light_not_on_pfbr", Pfbr(), {}, "@00S05", "@00N014F"},
    {"setting_status_not_on_pfbr", Pfbr(), {}, "@00M", "@00N014F"},
    {"unsupported_mode_frame", Pfbr(), {}, "@00A0", "@00N014F"},
    {"unknown_query", Pfbr(), {}, "@00QX", "@00N014F"},
};

// Network settings: no EIA-485 pair and the shared refusal numbers, whatever the connection.
const std::vector<Case> kNetwork = {
    {"ip", Pd3(), {}, "@00E01192.168.000.0022D", "@00OEF"},
    {"mask", Pd3(), {}, "@00E02255.255.255.00035", "@00OEF"},
    {"receive_port", Pd3(), {}, "@00E04400013E", "@00OEF"},
    {"gateway", Pd3(), {}, "@00E03192.168.000.0012E", "@00OEF"},
    {"return_address", Pd3(), {}, "@00E05192.168.000.01636", "@00OEF"},
    {"return_port", Pd3(), {}, "@00E06300013F", "@00OEF"},
    {"port_without_sum", Pd3(), {}, "@00E0400080", "@00OEF"},
    {"four_in_one",
     Pd3(),
     {},
     "@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0440001\r\nE03192.168.000.00133",
     "@00OEF"},
    {"four_in_one_without_sum",
     Pd3(),
     {},
     "@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0440001\r\nE03192.168.000.001",
     "@00OEF"},
    {"four_in_one_bad_sum",
     Pd3(),
     {},
     "@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0440001\r\nE03192.168.000.00134",
     S("@00N02")},
    {"four_in_one_wrong_order",
     Pd3(),
     {},
     "@00E01192.168.000.002\r\nE03192.168.000.001\r\nE0440001\r\nE02255.255.255.000",
     "@00N014F"},
    {"four_in_one_cut_short", Pd3(), {}, "@00E01192.168.000.002\r\nE02255.255.255.000", "@00N014F"},
    {"four_in_one_port_0",
     Pd3(),
     {},
     "@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0400000\r\nE03192.168.000.001",
     "@00N0351"},
    {"port_0", Pd3(), {}, "@00E0400000", "@00N0351"},
    {"port_65536", Pd3(), {}, "@00E0465536", "@00N0351"},
    {"address_part_256", Pd3(), {}, "@00E02255.255.255.256", "@00N0351"},
    {"address_not_shaped", Pd3(), {}, S("@00E01192.168.0.2"), "@00N014F"},
    {"address_missing", Pd3(), {}, "@00E0146", "@00N014F"},
    {"port_six_digits", Pd3(), {}, "@00E04123456", "@00N014F"},
    {"unknown_setting", Pd3(), {}, "@00E0740001", "@00N014F"},
    {"bad_sum", Pd3(), {}, "@00E04400013F", S("@00N02")},
    {"channel_01", Pd3(), {}, "@01E0440001", S("@01N03")},
    {"on_pd3_bus_no_pair", Pd3Bus(7), {}, "@00E04400013E", "@00OEF"},
    {"on_pfbr_bus_shared_numbers",
     Pfbr(ClsData::_10bit, true, 5),
     {},
     "@00E04400013F",
     S("@00N02")},
    {"on_pfbr", Pfbr(), {}, "@00E0630001", "@00OEF"},
};

// googletest accepts only letters, digits and underscores in these names and wants them unique
// within one table, so the name of a new row has to follow that.
INSTANTIATE_TEST_SUITE_P(Accepted, ModelTable, testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Refused, ModelTable, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Eia485, ModelTable, testing::ValuesIn(kBus),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Pfbr, ModelTable, testing::ValuesIn(kPfbr),
                         [](const auto& info) { return std::string(info.param.name); });
// The four-line rows go to Handle as one string with CR LF between the lines, which must come in
// the order E01, E02, E04, E03. Gathering such lines from a byte stream is left to Conversation
// and tested further down.
INSTANTIATE_TEST_SUITE_P(Network, ModelTable, testing::ValuesIn(kNetwork),
                         [](const auto& info) { return std::string(info.param.name); });

// The table rows built with S are only as good as Sum, so it is pinned to literals here. For
// "@00F100" the character codes add up to 177 hex, of which the low two digits, 77, are kept.
TEST(ModelChecksum, IndependentSumMatchesWorkedExamples) {
  EXPECT_EQ(Sum("@00F100"), "77");
  EXPECT_EQ(Sum("@00F10000"), "D7");
  EXPECT_EQ(Sum("@FFL1"), "49");
  EXPECT_EQ(Sum("@"), "40");
}

// Each channel keeps its own values, and the setting-status data carry them at the positions
// a host reads: level at 5-7, light mode at 10-11, on/off at 14.
TEST(ModelState, StatusDataPerChannel) {
  Controller controller;
  for (int ch = 0; ch < 8; ++ch) {
    char frame[32];
    // The formulas give each channel its own level within range, from 3 on channel 0 to 220 on
    // channel 7, so a mix-up between channels cannot go unseen.
    std::snprintf(frame, sizeof frame, "@%02dF%03d", ch, ch * 31 + 3);
    ASSERT_EQ(controller.Handle(frame), S(std::string(frame, 3) + "O") + "\r\n");
    // Light modes run from 4 to 10 on channels 0 to 6 and wrap to 0 on channel 7, which takes in
    // both ends of the range.
    std::snprintf(frame, sizeof frame, "@%02dS%02d", ch, (ch + 4) % 11);
    controller.Handle(frame);
    std::snprintf(frame, sizeof frame, "@%02dL%d", ch, ch % 2);
    controller.Handle(frame);
  }
  // Reading starts only after all channels are written; a write that spilled into another channel
  // would otherwise be covered up by that channel's own commands.
  for (int ch = 0; ch < 8; ++ch) {
    char command[32];
    std::snprintf(command, sizeof command, "@%02dM", ch);
    const std::string reply = controller.Handle(command);
    // Fifteen characters of data, two of checksum, then CR LF. Channel 5 gives "@05OF158,S09,L1":
    // counted from 0, the level is at 5 to 7, the light mode at 10 and 11 and the on/off digit at
    // 14.
    ASSERT_EQ(reply.size(), 15U + 2U + 2U) << reply;
    char level[16];
    char mode[16];
    // The fields are zero-padded to a fixed width, which is what keeps the positions constant:
    // channel 0 reports its level as 003.
    std::snprintf(level, sizeof level, "%03d", ch * 31 + 3);
    std::snprintf(mode, sizeof mode, "%02d", (ch + 4) % 11);
    EXPECT_EQ(reply.substr(0, 4), std::string(command, 3) + "O");
    EXPECT_EQ(reply.substr(5, 3), level);
    EXPECT_EQ(reply.substr(10, 2), mode);
    EXPECT_EQ(reply[14], ch % 2 == 1 ? '1' : '0');
    EXPECT_EQ(reply.substr(15, 2), Sum(reply.substr(0, 15)));
    const auto& state = controller.state().channels[static_cast<std::size_t>(ch)];
    EXPECT_EQ(state.level, ch * 31 + 3);
    EXPECT_EQ(state.lightMode, (ch + 4) % 11);
    EXPECT_EQ(state.on, ch % 2 == 1);
  }
}

TEST(ModelState, RefusedCommandChangesNothing) {
  Controller controller;
  // A level other than the initial 0 is stored first, so a refused command that reset the channel
  // would show as well.
  controller.Handle("@00F100");
  const auto before = controller.state();
  // In the four-line command only the last line is out of range. The three valid lines before it
  // must not be stored either: it takes effect as a whole or not at all.
  for (const char* bad : {"@00F256", "@00F10078", "@08F001", "@00S11", "@00L2", "@00E0400000",
                          "@00E01192.168.000.002\r\nE02255.255.255.000\r\n"
                          "E0440001\r\nE03192.168.000.256"})
    controller.Handle(bad);
  EXPECT_EQ(controller.state(), before);
}

TEST(ModelState, NetworkSettingsAreKept) {
  Controller controller;
  controller.Handle("@00E01010.001.002.003");
  controller.Handle("@00E0400080");
  controller.Handle("@00E05172.016.000.009");
  controller.Handle("@00E0612345");
  // This command replaces the address and port set one by one above, adds the mask and gateway,
  // and carries neither return address nor return port, so those two must survive it.
  controller.Handle(
      "@00E01192.168.001.050\r\nE02255.255.000.000\r\nE0450000\r\nE03192.168.001.001");
  const auto& net = controller.state().network;
  // Addresses are kept as the text received, leading zeros included, while ports become numbers.
  EXPECT_EQ(net.ipAddress, "192.168.001.050");
  EXPECT_EQ(net.subnetMask, "255.255.000.000");
  EXPECT_EQ(net.receivePort, 50000);
  EXPECT_EQ(net.defaultGateway, "192.168.001.001");
  EXPECT_EQ(net.returnAddress, "172.016.000.009");
  EXPECT_EQ(net.returnPort, 12345);
}

TEST(ModelConfig, RejectsWhatNoControllerHas) {
  // Each function spoils one field of a default configuration, several of them by a single step:
  // ID 100 after 99, knob 1024 after 1023.
  for (const auto& change : std::vector<void (*)(ControllerConfig&)>{
           [](ControllerConfig& c) { c.id = 100; }, [](ControllerConfig& c) { c.id = -1; },
           [](ControllerConfig& c) { c.series = static_cast<ClsData::PowerType>(4); },
           [](ControllerConfig& c) { c.unit = static_cast<ClsData::UnitChoice>(2); },
           [](ControllerConfig& c) { c.knob = 1024; },
           [](ControllerConfig& c) { c.version = 1000; },
           [](ControllerConfig& c) { c.status = -1; }}) {
    ControllerConfig config;
    change(config);
    EXPECT_TRUE(Tessaran::Simulator::CheckConfig(config).has_value());
    // CheckConfig reports the problem as a value; the constructor must refuse the same
    // configuration by throwing.
    EXPECT_THROW(Controller{config}, std::invalid_argument);
  }
  EXPECT_FALSE(Tessaran::Simulator::CheckConfig(ControllerConfig{}).has_value());
}

// The cap at 255 belongs to the report, not to the stored level. A level of 1000 reads as 255
// while the unit is 8 bits and as 1000 again once it is back at 10 bits, so Configure must not
// clip or clear what is stored.
TEST(ModelConfig, ReconfigureKeepsState) {
  Controller controller(Pfbr());
  controller.Handle("@00F1000");
  auto config = Pfbr(ClsData::_8bit);
  controller.Configure(config);
  EXPECT_EQ(controller.Handle("@00QF"), S("@00O255") + "\r\n");
  config.unit = ClsData::_10bit;
  controller.Configure(config);
  EXPECT_EQ(controller.Handle("@00QF"), S("@00O1000") + "\r\n");
}

// Everything the library's own encoders build is accepted by a controller set up the same way.
TEST(ModelEncoderRoundTrip, AcceptsEveryEncodedCommand) {
  struct Form {
    int series;
    ClsData::ProtcolType protcol;
    bool sum;
    int unit;
  };
  // Two protocols, with and without checksum, times three series and unit pairs make twelve forms.
  // PD3 appears with one unit only, as its level has three digits in any case.
  std::vector<Form> forms;
  for (const auto protcol : {ClsData::ProtcolTcpIp, ClsData::ProtcolEia485})
    for (const bool sum : {false, true}) {
      forms.push_back({ClsData::PowerSeriesPD3, protcol, sum, ClsData::_10bit});
      forms.push_back({ClsData::PowerSeriesPFBR, protcol, sum, ClsData::_10bit});
      forms.push_back({ClsData::PowerSeriesPFBR, protcol, sum, ClsData::_8bit});
    }
  for (const Form& form : forms) {
    const bool pfbr = form.series == ClsData::PowerSeriesPFBR;
    ControllerConfig config;
    config.series = static_cast<ClsData::PowerType>(form.series);
    config.eia485 = form.protcol == ClsData::ProtcolEia485;
    // A PD3 controller must share the encoder's ID 42 or it would stay silent on the bus. PFBR
    // commands address ID 0 instead, so the encoder's setting need not match there.
    config.id = pfbr ? 0 : 42;
    config.unit = static_cast<ClsData::UnitChoice>(form.unit);
    Controller controller(config);
    ClsData data;
    data.setPowerSeries(form.series);
    data.setProtcol(form.protcol);
    data.setSumCheckEnable(form.sum);
    data.setIdSetting(42);
    data.setUnit(form.unit);
    const std::vector<int> modes =
        pfbr ? std::vector<int>{ClsData::ModeDimmer,       ClsData::ModePowerOnOff,
                                ClsData::ModeKnobStatus,   ClsData::ModeCommandStatus,
                                ClsData::ModeVersionCheck, ClsData::ModeStatusCheck}
             : std::vector<int>{ClsData::ModeDimmer,           ClsData::ModeLight,
                                ClsData::ModePowerOnOff,       ClsData::ModeCheckSettingStatus,
                                ClsData::ModeCheckOverCurrent, ClsData::ModeInitAllChannel};
    for (const int mode : modes) {
      // PFBR has one channel and PD3 eight. With six modes each, four PD3 forms and eight PFBR
      // forms, the loops try 192 + 48 = 240 frames.
      for (int ch = 0; ch < (pfbr ? 1 : 8); ++ch) {
        data.setMode(mode);
        data.setChannel(ch);
        // The highest level the unit allows, so an encoder and controller that disagreed on range
        // or digit count would end in a refusal.
        data.setDimmer(pfbr && form.unit == ClsData::_10bit ? 1023 : 255);
        data.setDimmer8(17);
        data.setLightMode(ClsData::_40ms);
        std::string frame;
        std::string comment;
        ASSERT_EQ(data.MakeSendCommand(frame, comment), ClsData::NoError);
        // The encoder ends its frame with CR LF, which Handle does not take.
        frame.resize(frame.size() - 2);
        const std::string reply = controller.Handle(frame);
        // An accepting reply repeats "@" and the channel and then has O. Only these four
        // characters are compared, because the data that follow differ by mode.
        EXPECT_EQ(reply.substr(0, 4), frame.substr(0, 3) + "O")
            << "series " << form.series << " protcol " << form.protcol << " sum " << form.sum
            << " unit " << form.unit << ": " << frame << " -> " << reply;
      }
    }
  }
}

// --- The byte stream of one connection.

std::vector<Exchange> FeedAll(Conversation& conversation, Controller& controller,
                              std::string_view bytes, std::size_t step) {
  std::vector<Exchange> all;
  // substr shortens the last piece by itself: 100000 bytes at a step of 4096 make 24 full pieces
  // and one of 1696. The step must not be 0, or the loop would not advance. Nothing is flushed
  // here, so a command still held at the end is missing from the result.
  for (std::size_t pos = 0; pos < bytes.size(); pos += step)
    for (Exchange& e : conversation.Receive(controller, bytes.substr(pos, step)))
      all.push_back(std::move(e));
  return all;
}

// Silent exchanges stay in the list as empty strings, so its length is the number of exchanges.
std::vector<std::string> Replies(const std::vector<Exchange>& exchanges) {
  std::vector<std::string> out;
  for (const Exchange& e : exchanges) out.push_back(e.reply);
  return out;
}

TEST(ModelStream, SameAnswersWhateverTheChunking) {
  // Nine lines lead to five replies: the blank line yields no exchange, and the four network lines
  // count as one command.
  const std::string stream =
      "@00F10077\r\n\r\n@01S05\r\n@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0440001\r\n"
      "E03192.168.000.00133\r\n@00X\r\n@00C\r\n";
  const std::vector<std::string> expected = {"@00OEF\r\n", S("@01O") + "\r\n", "@00OEF\r\n",
                                             "@00N014F\r\n", S("@00O00") + "\r\n"};
  // A step of 1 delivers every CR and LF in separate calls; 2 and 7 cut the lines at shifting
  // places. The first step hands over the whole stream at once.
  for (const std::size_t step : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    Controller controller;
    Conversation conversation;
    EXPECT_EQ(Replies(FeedAll(conversation, controller, stream, step)), expected)
        << "step " << step;
    EXPECT_FALSE(conversation.Holding());
  }
}

TEST(ModelStream, OnlyCrLfEndsALine) {
  Controller controller;
  Conversation conversation;
  // The line is complete only with the last of these three calls, so a CR at the end of one call
  // has to be remembered until the next.
  EXPECT_TRUE(conversation.Receive(controller, "@00F100").empty());
  EXPECT_TRUE(conversation.Receive(controller, "\r").empty());
  EXPECT_EQ(Replies(conversation.Receive(controller, "\n")),
            std::vector<std::string>{"@00OEF\r\n"});
  // A lone CR or LF is part of the line, which then is no frame.
  EXPECT_EQ(Replies(conversation.Receive(controller, "@00F1\r00\r\n@00F\n100\r\n")),
            (std::vector<std::string>{"@00N014F\r\n", "@00N014F\r\n"}));
}

TEST(ModelStream, OverlongLineIsBoundedAndRefusedOnce) {
  Controller controller;
  Conversation conversation;
  const std::string flood(100000, 'A');
  // No answer comes while the line is still open, however long it grows; the refusal waits for its
  // CR LF.
  EXPECT_TRUE(FeedAll(conversation, controller, flood, 4096).empty());
  const auto exchanges = conversation.Receive(controller, "\r\n@00F100\r\n");
  ASSERT_EQ(exchanges.size(), 2U);
  EXPECT_TRUE(exchanges[0].overlong);
  // Only the first kMaxLine bytes of the 100000 are kept. The rest is dropped up to the line end,
  // after which the next command is read as usual.
  EXPECT_EQ(exchanges[0].command.size(), Tessaran::Simulator::kMaxLine);
  EXPECT_EQ(exchanges[0].reply, "@00N014F\r\n");
  EXPECT_EQ(exchanges[1].reply, "@00OEF\r\n");
}

// The limit counts the bytes before CR LF, so a line of just that length is still passed on whole.
// Its content is no valid frame, and only the flag matters here.
TEST(ModelStream, LineOfExactlyTheLimitIsNotOverlong) {
  Controller controller;
  Conversation conversation;
  const auto exchanges =
      conversation.Receive(controller, std::string(Tessaran::Simulator::kMaxLine, 'B') + "\r\n");
  ASSERT_EQ(exchanges.size(), 1U);
  EXPECT_FALSE(exchanges[0].overlong);
}

// An E01 line may be a complete command or the first of four, and only what follows can tell.
// Conversation therefore holds it, and the blocks below go through the ways in which the wait can
// end.
TEST(ModelStream, LoneE01IsHeldUntilFlushOrNextLine) {
  const std::string head = "@00E01010.000.000.001\r\n";
  {
    Controller controller;
    Conversation conversation;
    EXPECT_TRUE(conversation.Receive(controller, head).empty());
    EXPECT_TRUE(conversation.Holding());
    // With no further line, Flush settles the matter: the head is run as a command of its own and
    // its address is stored.
    EXPECT_EQ(Replies(conversation.Flush(controller)), std::vector<std::string>{"@00OEF\r\n"});
    EXPECT_EQ(controller.state().network.ipAddress, "010.000.000.001");
  }
  {
    Controller controller;
    Conversation conversation;
    // A next line that does not continue the group settles it too. One Receive call then returns
    // both replies, the held command's first.
    EXPECT_EQ(Replies(conversation.Receive(controller, head + "@00F100\r\n")),
              (std::vector<std::string>{"@00OEF\r\n", "@00OEF\r\n"}));
  }
  {
    // A started four-line command cut short by another command is refused as a whole.
    Controller controller;
    Conversation conversation;
    EXPECT_EQ(Replies(conversation.Receive(controller, head + "E02255.000.000.000\r\n@00C\r\n")),
              (std::vector<std::string>{"@00N014F\r\n", S("@00O00") + "\r\n"}));
    // The E01 line was valid by itself, but once E02 had joined it the group stood or fell
    // together, so no address may have been stored.
    EXPECT_EQ(controller.state().network, Tessaran::Simulator::NetworkSettings{});
  }
  {
    Controller controller;
    Conversation conversation;
    EXPECT_TRUE(conversation.Receive(controller, head + "E02255.000.000.000\r\n").empty());
    // Flushing a group of two lines refuses it, unlike the lone E01 above, which is complete.
    EXPECT_EQ(Replies(conversation.Flush(controller)), std::vector<std::string>{"@00N014F\r\n"});
  }
  {
    // A continuation line without its head is a line like any other.
    Controller controller;
    Conversation conversation;
    EXPECT_EQ(Replies(conversation.Receive(controller, "E02255.000.000.000\r\n")),
              std::vector<std::string>{"@00N014F\r\n"});
  }
}

// Whatever arrives, every reply is one well-formed frame: "@", printable ASCII, a checksum that
// matches, CR LF.
TEST(ModelStream, RandomBytesGiveOnlyWellFormedReplies) {
  // A fixed seed repeats the same bytes on every run. The modulo below keeps it so across standard
  // libraries, whose distribution classes may differ in their results.
  std::mt19937 random(20240611);
  // Mostly characters that occur in real frames, so that some lines get past the first checks. CR
  // and LF are listed twice among the 30 characters to end lines more often.
  const std::string alphabet = "@0123456789FSLMCRQVEO.\r\n\r\n\x80\xFFX ";
  for (const ControllerConfig& config : {Pd3(), Pd3Bus(3), Pfbr(), Pfbr(ClsData::_8bit, true, 9)}) {
    Controller controller(config);
    Conversation conversation;
    for (int round = 0; round < 2000; ++round) {
      std::string bytes;
      const int length = static_cast<int>(random() % 40);
      for (int i = 0; i < length; ++i) bytes.push_back(alphabet[random() % alphabet.size()]);
      std::vector<Exchange> exchanges = conversation.Receive(controller, bytes);
      // Flushing now and then brings out commands still held, while the rounds between leave
      // partial lines to grow over several calls.
      if (round % 50 == 0)
        for (Exchange& e : conversation.Flush(controller)) exchanges.push_back(std::move(e));
      for (const Exchange& e : exchanges) {
        const std::string& r = e.reply;
        // Silence is a valid outcome, for instance when a frame on the bus names another ID.
        if (r.empty()) continue;
        // The shortest reply is "@", two channel digits, O or N, two checksum digits and CR LF: 8
        // characters. This stops the test before the subtractions below could run past the start
        // of a shorter string.
        ASSERT_GE(r.size(), 8U) << r;
        EXPECT_EQ(r[0], '@');
        EXPECT_EQ(r.substr(r.size() - 2), "\r\n");
        const std::string body = r.substr(0, r.size() - 4);
        EXPECT_EQ(r.substr(r.size() - 4, 2), Sum(body)) << r;
        // A byte from 0x80 up fails whether char is signed or not: it is either negative or above
        // 0x7E. None of the input's raw bytes may thus be echoed in a reply.
        for (const char c : body) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << r;
        EXPECT_TRUE(r[3] == 'O' || r[3] == 'N') << r;
      }
    }
  }
}

}  // namespace
