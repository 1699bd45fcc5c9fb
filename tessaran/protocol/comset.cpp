#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/frame.h"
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

// The record's network settings as the builders read them, without copying its texts.
struct NetworkSettings {
  std::string_view address;
  std::string_view mask;
  std::string_view gateway;
  std::string_view returnAddress;
  int32_t receivePort;
  int32_t returnPort;
};

// A value as sent: an address shaped (nothing when it is no address), a port in five digits.
void AppendValue(std::string& out, int32_t setting, const NetworkSettings& n) {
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
                   std::string_view label, int32_t setting, const NetworkSettings& n) {
  frame.append(letters);
  const std::size_t value = frame.size();
  AppendValue(frame, setting, n);
  comment.append(label).append(frame, value);
}

// Four commands in one frame, joined by CR LF; only the first carries "@" and the channel field.
void AppendCombined(std::string& frame, std::string& comment, const NetworkSettings& n) {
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

ClsData::ErrorCode ClsData::MakeSendCommandComSet(std::string& strret, std::string& comment) const {
  strret.clear();
  comment.clear();
  const int32_t setting = communicationSetting();
  const NetworkSettings settings{ipAddressSet_,    subNetMask_,     defaultGateway_,
                                 returnIpAddress_, receivePortNo(), returnPortNo()};
  // A setting this library does not know gets neither channel field nor body.
  const bool known = IsSingleSetting(setting) || setting == IpSubnetGateWay;
  frame::Begin(strret, known ? "00" : "");
  if (IsSingleSetting(setting)) {
    const Command& command = kCommands[setting];
    AppendCommand(strret, comment, command.letters, command.label, setting, settings);
  } else if (setting == IpSubnetGateWay) {
    AppendCombined(strret, comment, settings);
  }
  frame::Finish(strret, "", sumCheckEnable());
  return NoError;
}

ClsData::ErrorCode ClsData::CheckReceiveCommandComSet(std::string& rcvcmd,
                                                      std::string& comment) const {
  comment.clear();
  frame::RemoveLineEnds(rcvcmd);
  // These replies never carry the EIA-485 pair, whatever the connection.
  const reply::Verdict verdict =
      reply::Check(rcvcmd, text::CharCount(rcvcmd), reply::Expect(kOkLength, false),
                   reply::RuleOrder::ChecksumFirst);
  if (auto error = reply::Rejection(verdict, comment)) return *error;
  if (!IsSingleSetting(communicationSetting())) return NoError;
  const std::string_view answer = reply::AnswerLetter(rcvcmd);
  if (answer == "O") comment = reply::kOk;
  if (answer == "N") {
    // A refusal too short for its error number still reads as a refusal.
    if (!reply::WriteRefusal(rcvcmd, reply::kStandardRefusals, comment)) comment = reply::kRefused;
  }
  return NoError;
}

}  // namespace Tessaran
