// ClsUtility::ShapeIpAddress on any text, and the network command built from that text as the
// simulated controller answers it: a controller takes the address exactly as shaped or refuses
// it, apart from the one reading the protocol leaves open (RequireControllerTakesIt).

#include <tessaran/tessaran.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz/cases.h"
#include "simulator/controller.h"

namespace {

using Tessaran::ClsData;
using Tessaran::ClsUtility;
using namespace tessaran_fuzz;

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> parts(1);
  for (const char c : s) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

bool AllDigits(const std::string& s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// Four parts, each an optional minus and at least three digits.
bool WellShaped(const std::string& s) {
  const auto parts = Split(s);
  if (parts.size() != 4) return false;
  for (const auto& p : parts) {
    const std::string digits = p.starts_with('-') ? p.substr(1) : p;
    if (digits.size() < 3 || !AllDigits(digits)) return false;
  }
  return true;
}

// For plain dotted text (four parts of one to three digits): each part padded to three digits.
std::optional<std::string> PlainShape(const std::string& s) {
  const auto parts = Split(s);
  if (parts.size() != 4) return std::nullopt;
  std::string out;
  for (const auto& p : parts) {
    if (p.size() > 3 || !AllDigits(p)) return std::nullopt;
    if (!out.empty()) out.push_back('.');
    out.append(3 - p.size(), '0').append(p);
  }
  return out;
}

// What a controller makes of the shaped address: taken, out of range, or not an address.
std::string ExpectedComment(const std::string& shaped) {
  const auto parts = Split(shaped);
  bool form = shaped.size() == 15 && parts.size() == 4;
  bool range = true;
  for (const auto& p : parts) {
    form = form && p.size() == 3 && AllDigits(p);
    range = range && form && std::stoi(p) <= 255;
  }
  if (!form) return "NG 명령 불량 오류";
  return range ? "OK" : "NG 설정 범위를 벗어난 오류";
}

struct Field {
  ClsData::CommunicationSettingType setting;
  void (ClsData::*set)(std::string);
  std::string Tessaran::Simulator::NetworkSettings::*stored;
};

const Field kFields[] = {
    {ClsData::IpAddress, &ClsData::setIpAddressSet,
     &Tessaran::Simulator::NetworkSettings::ipAddress},
    {ClsData::SubnetMask, &ClsData::setSubNetMask,
     &Tessaran::Simulator::NetworkSettings::subnetMask},
    {ClsData::DefaultGatWay, &ClsData::setDefaultGateway,
     &Tessaran::Simulator::NetworkSettings::defaultGateway},
    {ClsData::ReturnAddress, &ClsData::setReturnIpAddress,
     &Tessaran::Simulator::NetworkSettings::returnAddress},
};

void RequireControllerTakesIt(const AddressCase& c, const std::string& address,
                              const std::string& shaped) {
  const Field& f = kFields[c.field];
  ClsData record;
  record.setCommunicationSetting(f.setting);
  record.setSumCheckEnable(c.checksum);
  (record.*f.set)(address);
  std::string frame;
  std::string comment;
  Require(record.MakeSendCommandComSet(frame, comment) == ClsData::NoError,
          "a network command is always built", address);
  Tessaran::Simulator::Controller controller;
  const auto before = controller.state().network;
  std::string reply = controller.Handle(std::string_view(frame).substr(0, frame.size() - 2));
  Require(record.CheckReceiveCommandComSet(reply, comment) == ClsData::NoError,
          "the controller's reply is taken", address);
  const std::string expected = ExpectedComment(shaped);
  const auto& stored = controller.state().network.*f.stored;
  // The one reading the protocol leaves open: without a checksum, a 17-character address makes
  // the line two characters longer than the command, which a controller takes for an address
  // and a checksum. When those two characters happen to be that checksum, the first 15
  // characters are taken; the library sends such an address as it is told.
  if (!c.checksum && shaped.size() == 17 && comment == "OK") {
    Require(stored == shaped.substr(0, 15), "a misread address is its first 15 characters",
            address);
    return;
  }
  // A line of another length may also read as one with a wrong checksum; any refusal will do.
  const bool wellFormed = expected != "NG 명령 불량 오류";
  Require(wellFormed ? comment == expected : comment.starts_with("NG "),
          "the controller answers the shaped address as expected", address);
  Require(stored == (expected == "OK" ? shaped : before.*f.stored),
          "the controller keeps exactly the shaped address", address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const AddressCase c = AddressCase::Read(in);
  const std::string address = in.Rest();

  const std::string shaped = ClsUtility::ShapeIpAddress(address);
  Require(shaped.empty() || WellShaped(shaped), "a shaped address has four padded parts", address);
  Require(ClsUtility::ShapeIpAddress(shaped) == shaped, "shaping twice changes nothing", address);
  if (const auto plain = PlainShape(address)) {
    Require(shaped == *plain, "plain dotted text is padded part by part", address);
  }
  RequireControllerTakesIt(c, address, shaped);
  return 0;
}
