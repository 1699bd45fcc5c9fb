#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/frame.h"
#include "tessaran/protocol/reply_frame.h"
#include "tessaran/util/cls_utility.h"
#include "tessaran/util/text.h"

namespace Tessaran {
namespace {

constexpr std::size_t kOkLength = 3;

std::string Port(int32_t port) {
  return text::FormatDecimal(port, 5);
}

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

std::string SingleValue(const ClsData& data, int32_t setting) {
  switch (setting) {
    case ClsData::IpAddress:
      return ClsUtility::ShapeIpAddress(data.ipAddressSet());
    case ClsData::SubnetMask:
      return ClsUtility::ShapeIpAddress(data.subNetMask());
    case ClsData::ReceivePort:
      return Port(data.receivePortNo());
    case ClsData::DefaultGatWay:
      return ClsUtility::ShapeIpAddress(data.defaultGateway());
    case ClsData::ReturnAddress:
      return ClsUtility::ShapeIpAddress(data.returnIpAddress());
    default:
      return Port(data.returnPortNo());
  }
}

// Four commands in one frame, joined by CR LF; only the first carries "@" and the channel field.
void BuildCombined(const ClsData& data, std::string& body, std::string& comment) {
  const std::string address = ClsUtility::ShapeIpAddress(data.ipAddressSet());
  const std::string mask = ClsUtility::ShapeIpAddress(data.subNetMask());
  const std::string gateway = ClsUtility::ShapeIpAddress(data.defaultGateway());
  const std::string port = Port(data.receivePortNo());
  const std::string_view crlf = frame::kLineEnd;
  body.append("E01").append(address).append(crlf).append("E02").append(mask).append(crlf);
  body.append("E04").append(port).append(crlf).append("E03").append(gateway);
  comment.append("IP 주소").append(address).append(crlf).append("서브넷 마스크").append(mask);
  comment.append(crlf).append("수신 포트").append(port).append(crlf);
  comment.append("기본 게이트웨이 ").append(gateway);
}

}  // namespace

ClsData::ErrorCode ClsData::MakeSendCommandComSet(std::string& strret, std::string& comment) const {
  strret.clear();
  comment.clear();
  const int32_t setting = communicationSetting();
  std::string body;
  if (IsSingleSetting(setting)) {
    const std::string value = SingleValue(*this, setting);
    const Command& command = kCommands[setting];
    body.append(command.letters).append(value);
    comment.append(command.label).append(value);
  } else if (setting == IpSubnetGateWay) {
    BuildCombined(*this, body, comment);
  }
  // A setting this library does not know gets neither channel field nor body.
  const bool known = IsSingleSetting(setting) || setting == IpSubnetGateWay;
  frame::Begin(strret, known ? "00" : "");
  strret.append(body);
  frame::Finish(strret, "", sumCheckEnable());
  return NoError;
}

ClsData::ErrorCode ClsData::CheckReceiveCommandComSet(std::string& rcvcmd,
                                                      std::string& comment) const {
  comment.clear();
  frame::RemoveLineEnds(rcvcmd);
  // These replies never carry the EIA-485 pair, whatever the connection.
  const reply::Verdict verdict =
      reply::Check(rcvcmd, reply::Expect(kOkLength, false), reply::RuleOrder::ChecksumFirst);
  if (auto error = reply::Rejection(verdict, comment)) return *error;
  if (!IsSingleSetting(communicationSetting())) return NoError;
  const std::string_view answer = reply::AnswerLetter(rcvcmd);
  if (answer == "O") comment = reply::kOk;
  if (answer == "N") {
    // A refusal too short for its error number still reads as a refusal.
    comment = reply::RefusalComment(rcvcmd, reply::kStandardRefusals)
                  .value_or(std::string(reply::kRefused));
  }
  return NoError;
}

}  // namespace Tessaran
