/*
 * Vets network settings before they are sent and words the reason for a refusal. CheckNetworkValue
 * looks the setting up in a table that pairs it with a name and a check, for a dotted address or a
 * decimal port. CheckNetwork runs three addresses through that same path, then checks a port that
 * is already a number. An empty Refusal means the value passed, and the first failure ends the
 * check.
 */
#include "tessaran/controller/internal/network_check.h"

#include <algorithm>
#include <optional>
#include <string>

#include "tessaran/controller/error.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::controller_internal {
namespace {

bool Digits(std::string_view part) {
  return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
}

Refusal BadAddress(const char* name, std::string_view value, const std::string& why) {
  return {Errc::InvalidAddress, std::string(name) + " '" + std::string(value) + "' " + why};
}

// Four parts of 1 to 3 digits, each 0 to 255: nothing the encoder would write differently.
Refusal CheckAddress(const char* name, std::string_view value) {
  std::size_t parts = 0;
  for (std::size_t begin = 0;; ++parts) {
    // For the last part dot is npos, and substr cuts the huge length to what is left. After a
    // trailing dot the part is empty, which Digits refuses.
    const std::size_t dot = value.find('.', begin);
    const std::string_view part = value.substr(begin, dot - begin);
    // The length limit must come before std::stoi, which would throw on a long run of digits.
    if (!Digits(part) || part.size() > 3) {
      return BadAddress(name, value, "has a part '" + std::string(part) + "' that is not 0 to 255");
    }
    if (std::stoi(std::string(part)) > 255) {
      return BadAddress(name, value, "has a part " + std::string(part) + " above 255");
    }
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  if (parts + 1 != 4) {
    return BadAddress(name, value,
                      "has " + std::to_string(parts + 1) + " parts, not 4 numbers joined by dots");
  }
  return {};
}

Refusal CheckPort(const char* name, const std::string& shown, std::optional<int32_t> port) {
  if (port && *port >= 1 && *port <= 65535) return {};
  return {Errc::InvalidPort, std::string(name) + " " + shown + " is outside 1 to 65535"};
}

Refusal CheckPortText(const char* name, std::string_view value) {
  // Lets "-5" through to the range check, so it is reported as outside 1 to 65535 and not as text
  // that is no number.
  const bool negative = value.starts_with('-') && Digits(value.substr(1));
  if (!Digits(value) && !negative) {
    return {Errc::InvalidPort,
            std::string(name) + " '" + std::string(value) + "' is not a decimal number"};
  }
  return CheckPort(name, std::string(value), text::ParseInt32(value));  // none: beyond int32
}

}  // namespace

Refusal CheckNetworkValue(ClsData::CommunicationSettingType which, std::string_view value) {
  struct Setting {
    ClsData::CommunicationSettingType which;
    const char* name;
    Refusal (*check)(const char*, std::string_view);
  };
  static constexpr Setting kSettings[] = {
      {ClsData::IpAddress, "IP address", CheckAddress},
      {ClsData::SubnetMask, "subnet mask", CheckAddress},
      {ClsData::DefaultGatWay, "default gateway", CheckAddress},
      {ClsData::ReturnAddress, "return address", CheckAddress},
      {ClsData::ReceivePort, "receive port", CheckPortText},
      {ClsData::ReturnPort, "return port", CheckPortText},
  };
  for (const Setting& s : kSettings) {
    if (s.which == which) return s.check(s.name, value);
  }
  if (which == ClsData::IpSubnetGateWay) {
    return {Errc::Unsupported, "the four-line network command is SetNetwork()"};
  }
  return {Errc::Unsupported, "network setting " + std::to_string(which) + " does not exist"};
}

Refusal CheckNetwork(const NetworkSettings& n) {
  for (const auto& [which, value] :
       {std::pair{ClsData::IpAddress, std::string_view(n.ipAddress)},
        std::pair{ClsData::SubnetMask, std::string_view(n.subnetMask)},
        std::pair{ClsData::DefaultGatWay, std::string_view(n.defaultGateway)}}) {
    // A Refusal converts to true when it holds an error, so this returns on the first bad address.
    if (Refusal r = CheckNetworkValue(which, value)) return r;
  }
  return CheckPort("receive port", std::to_string(n.receivePort), n.receivePort);
}

}  // namespace Tessaran::controller_internal
