/*
 * Checks both directions of the network-settings commands: MakeSendCommandComSet turns the
 * record's addresses and ports into a command line with a comment, and CheckReceiveCommandComSet
 * verifies and explains the controller's reply. The record's communicationSetting selects the
 * command and also decides whether a reply is explained. Each table row becomes one test with a
 * fresh record, set to EIA-485 to show that the connection kind changes neither direction.
 */
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Tessaran::ClsData;

// Lines and checksums: the worked examples of the network-settings commands, or byte sums
// computed independently of the code under test.
struct MakeCase {
  const char* name;
  // Runs after the protocol and ID are set and before the line is built; it must select the
  // communication setting and may change other fields.
  std::function<void(ClsData&)> setup;
  std::string line;  // without the final CR LF
  std::string comment;
};

void PrintTo(const MakeCase& c, std::ostream* os) {
  *os << c.name;
}

class ComSetCommands : public testing::TestWithParam<MakeCase> {};

TEST_P(ComSetCommands, BuildLineAndComment) {
  const MakeCase& c = GetParam();
  ClsData data;
  // Connection kind and ID never shape these commands.
  data.setProtcol(ClsData::ProtcolEia485);
  data.setIdSetting(42);
  c.setup(data);
  std::string line = "stale";
  std::string comment = "stale";
  EXPECT_EQ(data.MakeSendCommandComSet(line, comment), ClsData::NoError);
  // The CR LF comes after the checksum and is not part of its sum.
  EXPECT_EQ(line, c.line + "\r\n");
  EXPECT_EQ(comment, c.comment);
}

// Gives a setup function that selects the command and then applies further changes. Captures are
// copies, since the function is called long after Setting() has returned; the test for an empty
// more is needed because calling an empty std::function throws.
auto Setting(int32_t value, std::function<void(ClsData&)> more = nullptr) {
  return [=](ClsData& d) {
    d.setCommunicationSetting(value);
    if (more) more(d);
  };
}

// Checksums count every character from "@" on. "@00E0440001" sums to 23E hex, hence "3E"; in the
// combined command the three inner CR LF pairs count as well, giving D33 and "33" where the text
// alone would give "EE". Ports are padded to five digits with the sign on top, so 80 becomes
// 00080, -1 becomes -00001, and 123456 keeps all six. An address with fewer than four parts leaves
// its place empty and a fifth part is dropped. An unknown setting still returns NoError, with just
// "@" and its checksum.
const std::vector<MakeCase> kMakeCases = {
    {"ip_address", Setting(0), "@00E01192.168.000.0022D", "IP주소 설정 192.168.000.002"},
    {"subnet_mask", Setting(1), "@00E02255.255.255.00035", "서브넷 마스크 설정 255.255.255.000"},
    {"receive_port", Setting(2), "@00E04400013E", "수신 포트 설정 40001"},
    {"default_gateway", Setting(3), "@00E03192.168.000.0012E",
     "기본 게이트웨이 설정 192.168.000.001"},
    {"return_address", Setting(4), "@00E05192.168.000.01636", "회신 주소 설정 192.168.000.016"},
    {"return_port", Setting(5), "@00E06300013F", "회신 포트 설정 30001"},
    {"all_four", Setting(6),
     "@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0440001\r\nE03192.168.000.00133",
     "IP 주소192.168.000.002\r\n서브넷 마스크255.255.255.000\r\n수신 포트40001\r\n"
     "기본 게이트웨이 192.168.000.001"},
    {"unknown_7", Setting(7), "@40", ""},
    {"unknown_negative", Setting(-1), "@40", ""},
    {"unknown_no_checksum", Setting(7, [](ClsData& d) { d.setSumCheckEnable(false); }), "@", ""},
    {"no_checksum", Setting(0, [](ClsData& d) { d.setSumCheckEnable(false); }),
     "@00E01192.168.000.002", "IP주소 설정 192.168.000.002"},
    {"port_80", Setting(2, [](ClsData& d) { d.setReceivePortNo(80); }), "@00E040008041",
     "수신 포트 설정 00080"},
    {"port_six_digits", Setting(2, [](ClsData& d) { d.setReceivePortNo(123456); }),
     "@00E041234567E", "수신 포트 설정 123456"},
    {"port_negative", Setting(5, [](ClsData& d) { d.setReturnPortNo(-1); }), "@00E06-0000169",
     "회신 포트 설정 -00001"},
    {"address_three_parts", Setting(0, [](ClsData& d) { d.setIpAddressSet("192.168.0"); }),
     "@00E0146", "IP주소 설정 "},
    {"address_five_parts", Setting(0, [](ClsData& d) { d.setIpAddressSet("10.1.2.3.4"); }),
     "@00E01010.001.002.00317", "IP주소 설정 010.001.002.003"},
    // A mask that is no address leaves its place empty in frame and comment alike, even though
    // its first three parts could be read.
    {"all_four_three_part_mask", Setting(6, [](ClsData& d) { d.setSubNetMask("255.255.0"); }),
     "@00E01192.168.000.002\r\nE02\r\nE0440001\r\nE03192.168.000.00145",
     "IP 주소192.168.000.002\r\n서브넷 마스크\r\n수신 포트40001\r\n기본 게이트웨이 "
     "192.168.000.001"},
};

INSTANTIATE_TEST_SUITE_P(Table, ComSetCommands, testing::ValuesIn(kMakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
  const char* name;
  std::string line;
  ClsData::ErrorCode result;
  std::string comment;
  std::string rcvcmd;
  // Settings 0 to 5 have their replies explained. With 6 or an unknown value the comment comes
  // back empty, though length and checksum are still checked.
  int32_t setting = ClsData::IpAddress;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class ComSetReplies : public testing::TestWithParam<CheckCase> {};

TEST_P(ComSetReplies, CheckedAndExplained) {
  const CheckCase& c = GetParam();
  ClsData data;
  data.setProtcol(ClsData::ProtcolEia485);  // never adds the pair to these replies
  data.setCommunicationSetting(c.setting);
  // In and out: the call removes each CR and LF, also inside the line, and hands back the rest
  // even when it reports an error.
  std::string rcvcmd = c.line;
  std::string comment = "stale";
  EXPECT_EQ(data.CheckReceiveCommandComSet(rcvcmd, comment), c.result);
  EXPECT_EQ(comment, c.comment);
  EXPECT_EQ(rcvcmd, c.rcvcmd);
}

const std::string kChecksumError = "수신 체크섬 오류";
const std::string kLengthError = "수신 명령 길이 오류";

// Accepted lengths are 4, 6 and 8 characters. Six are taken as four plus checksum, so "@00N01"
// fails: "@00N" sums to EE, not 01. A refusal with its number therefore needs its checksum, as in
// "@00N014F", where the sum is 14F. NoError only says the reply was readable; a refusal shows in
// the comment alone, and an unlisted number leaves just "NG ".
const std::vector<CheckCase> kCheckCases = {
    {"ok", "@00O", ClsData::NoError, "OK", "@00O"},
    {"ok_checksum", "@00OEF\r\n", ClsData::NoError, "OK", "@00OEF"},
    {"ok_wrong_checksum", "@00OEE", ClsData::InvalidRcvChecksum, kChecksumError, "@00OEE"},
    {"ok_lower_case_checksum", "@00Oef", ClsData::InvalidRcvChecksum, kChecksumError, "@00Oef"},
    {"eia_pair_not_expected", "@00O05", ClsData::InvalidRcvChecksum, kChecksumError, "@00O05"},
    {"refused_01", "@00N014F", ClsData::NoError, "NG 명령 불량 오류", "@00N014F"},
    {"refused_02", "@00N0250", ClsData::NoError, "NG 체크섬 오류", "@00N0250", ClsData::ReturnPort},
    {"refused_03", "@00N0351", ClsData::NoError, "NG 설정 범위를 벗어난 오류", "@00N0351",
     ClsData::SubnetMask},
    {"refused_unlisted", "@00N0452", ClsData::NoError, "NG ", "@00N0452"},
    {"six_chars_read_as_checksum", "@00N01", ClsData::InvalidRcvChecksum, kChecksumError, "@00N01"},
    {"refusal_without_number", "@00N", ClsData::NoError, "NG ", "@00N"},
    {"other_letter", "@00X", ClsData::NoError, "", "@00X"},
    {"line_ends_inside", "@0\r\n0O\r\n", ClsData::NoError, "OK", "@00O"},
    {"combined_not_explained", "@00O", ClsData::NoError, "", "@00O", ClsData::IpSubnetGateWay},
    {"unknown_not_explained", "@00N014F", ClsData::NoError, "", "@00N014F", 7},
    {"combined_still_measured", "@00O1", ClsData::InvalidRcvLength, kLengthError, "@00O1",
     ClsData::IpSubnetGateWay},
    {"empty", "", ClsData::InvalidRcvLength, kLengthError, ""},
    {"five_chars", "@00O1", ClsData::InvalidRcvLength, kLengthError, "@00O1"},
    {"seven_chars", "@00N014", ClsData::InvalidRcvLength, kLengthError, "@00N014"},
};

INSTANTIATE_TEST_SUITE_P(Table, ComSetReplies, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
