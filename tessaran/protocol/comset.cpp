#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/command_frame.h"
#include "tessaran/protocol/internal/frame.h"
#include "tessaran/protocol/internal/reply_check.h"
#include "tessaran/protocol/internal/reply_frame.h"
#include "tessaran/util/internal/shaped_address.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

constexpr std::size_t kOkLength = 3;

struct Command {
  std::string_view letters;
  std::string_view label;
};

// By CommunicationSettingType; the letters of receive port and gateway do not follow its order.
constexpr Command kCommands[] = {
    {"E01", "IP주소 설정 "},          {"E02", "서브넷 마스크 설정 "}, {"E04", "수신 포트 설정 "},
    {"E03", "기본 게이트웨이 설정 "}, {"E05", "회신 주소 설정 "},     {"E06", "회신 포트 설정 "},
};

bool IsSingleSetting(int32_t setting) {
  return setting >= ClsData::IpAddress && setting <= ClsData::ReturnPort;
}

// A value as sent: an address shaped (nothing when it is no address), a port in five digits.
void AppendValue(std::string& out, int32_t setting, const frame::NetworkValues& n) {
  switch (setting) {
    case ClsData::IpAddress:
      address::AppendShaped(out, n.address);
      break;
    case ClsData::SubnetMask:
      address::AppendShaped(out, n.mask);
      break;
    case ClsData::ReceivePort:
      text::AppendDecimal(out, n.receivePort, 5);
      break;
    case ClsData::DefaultGatWay:
      address::AppendShaped(out, n.gateway);
      break;
    case ClsData::ReturnAddress:
      address::AppendShaped(out, n.returnAddress);
      break;
    default:
      text::AppendDecimal(out, n.returnPort, 5);
      break;
  }
}

// Letters and value into the frame, label and the same value into the comment.
void AppendCommand(std::string& frame, std::string& comment, std::string_view letters,
                   std::string_view label, int32_t setting, const frame::NetworkValues& n) {
  frame.append(letters);
  const std::size_t value = frame.size();
  AppendValue(frame, setting, n);
  comment.append(label).append(frame, value);
}

// Four commands in one frame, joined by CR LF; only the first carries "@" and the channel field.
void AppendCombined(std::string& frame, std::string& comment, const frame::NetworkValues& n) {
  const std::string_view crlf = frame::kLineEnd;
  AppendCommand(frame, comment, "E01", "IP 주소", ClsData::IpAddress, n);
  frame.append(crlf);
  comment.append(crlf);
  AppendCommand(frame, comment, "E02", "서브넷 마스크", ClsData::SubnetMask, n);
  frame.append(crlf);
  comment.append(crlf);
  AppendCommand(frame, comment, "E04", "수신 포트", ClsData::ReceivePort, n);
  frame.append(crlf);
  comment.append(crlf);
  AppendCommand(frame, comment, "E03", "기본 게이트웨이 ", ClsData::DefaultGatWay, n);
}

}  // namespace

namespace frame {

ClsData::ErrorCode BuildNetwork(int32_t setting, const NetworkValues& values, bool checksum,
                                std::string& strret, std::string& comment) {
  strret.clear();
  comment.clear();
  // A setting this library does not know gets neither channel field nor body.
  const bool known = IsSingleSetting(setting) || setting == ClsData::IpSubnetGateWay;
  Begin(strret, known ? "00" : "");
  if (IsSingleSetting(setting)) {
    const Command& command = kCommands[setting];
    AppendCommand(strret, comment, command.letters, command.label, setting, values);
  } else if (setting == ClsData::IpSubnetGateWay) {
    AppendCombined(strret, comment, values);
  }
  Finish(strret, "", checksum);
  return ClsData::NoError;
}

}  // namespace frame

ClsData::ErrorCode ClsData::MakeSendCommandComSet(std::string& strret, std::string& comment) const {
  const frame::NetworkValues values{ipAddressSet_,    subNetMask_,     defaultGateway_,
                                    returnIpAddress_, receivePortNo(), returnPortNo()};
  return frame::BuildNetwork(communicationSetting(), values, sumCheckEnable(), strret, comment);
}

namespace reply {

Taken CheckNetworkReply(int32_t setting, std::string& rcvcmd, std::string& comment) {
  comment.clear();
  frame::RemoveLineEnds(rcvcmd);
  // These replies never carry the EIA-485 pair, whatever the connection.
  const Verdict verdict =
      Check(rcvcmd, text::CharCount(rcvcmd), Expect(kOkLength, false), RuleOrder::ChecksumFirst);
  if (auto error = Rejection(verdict, comment)) return {*error};
  // Only the answer letter tells acceptance: the four-line form gets no comment.
  const std::string_view answer = AnswerLetter(rcvcmd);
  const Taken taken{ClsData::NoError, answer == "O"};
  if (!IsSingleSetting(setting)) return taken;
  if (answer == "O") comment = kOk;
  if (answer == "N") {
    // A refusal too short for its error number still reads as a refusal.
    if (!WriteRefusal(rcvcmd, kStandardRefusals, comment)) comment = kRefused;
  }
  return taken;
}

}  // namespace reply

ClsData::ErrorCode ClsData::CheckReceiveCommandComSet(std::string& rcvcmd,
                                                      std::string& comment) const {
  return reply::CheckNetworkReply(communicationSetting(), rcvcmd, comment).code;
}

}  // namespace Tessaran
