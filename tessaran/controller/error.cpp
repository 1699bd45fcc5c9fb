#include "tessaran/controller/error.h"

#include <string>

namespace Tessaran {
namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tessaran"; }
  std::string message(int code) const override { return Describe(static_cast<Errc>(code)); }

 private:
  static const char* Describe(Errc code) {
    switch (code) {
      case Errc::InvalidChDimmer: return "all channels cannot take a dimmer or light-mode command";
      case Errc::InvalidChFlash: return "all channels cannot take a light-mode command";
      case Errc::InvalidChCheckStatus: return "all channels cannot take a status query";
      case Errc::InvalidRcvLength: return "reply of the wrong length";
      case Errc::InvalidRcvCommand: return "reply of the wrong command";
      case Errc::InvalidRcvChecksum: return "reply checksum does not match";
      case Errc::InvalidRcvOutRange: return "reply names all channels";
      case Errc::Timeout: return "no reply after every write";
      case Errc::NoData: return "empty reply";
      case Errc::InvalidSndCommand: return "command cannot be built";
      case Errc::ControllerRefused: return "the controller refused the command";
      case Errc::NotAccepted: return "the controller's answer is neither accepted nor refused";
      case Errc::ConnectionRefused: return "connection refused";
      case Errc::HostUnreachable: return "host unreachable";
      case Errc::ConnectTimeout: return "connect timed out";
      case Errc::ClosedByController: return "connection closed by the controller";
      case Errc::ReplyWithoutLineEnd: return "connection ended inside a reply line";
      case Errc::ReplyTooLong: return "reply line too long";
      case Errc::LinkError: return "connection failed";
      case Errc::NotConnected: return "not connected";
      case Errc::Cancelled: return "cancelled";
      case Errc::NoSuchDevice: return "no such serial device";
      case Errc::DeviceBusy: return "serial device in use by another process";
      case Errc::Rs485Refused: return "the serial driver refuses RS-485 mode";
      case Errc::LineHungUp: return "serial line hung up";
      case Errc::BusMismatch: return "controller cannot share this bus";
      case Errc::InvalidChannel: return "no such channel";
      case Errc::InvalidLevel: return "level outside the series' range";
      case Errc::InvalidLightMode: return "no such light mode";
      case Errc::Unsupported: return "the series has no such command";
      case Errc::InvalidOptions: return "invalid controller options";
      case Errc::InvalidAddress: return "address cannot be written as four dotted numbers";
      case Errc::WouldDeadlock: return "blocking call on the engine's own thread";
    }
    return "unknown tessaran error";
  }
};

}  // namespace

const std::error_category& ErrorCategory() noexcept {
  static const Category category;
  return category;
}

std::error_code make_error_code(Errc code) noexcept {
  return {static_cast<int>(code), ErrorCategory()};
}

std::error_code MakeErrorCode(ClsData::ErrorCode code) noexcept {
  if (code == ClsData::NoError) return {};
  return {static_cast<int>(code), ErrorCategory()};
}

}  // namespace Tessaran
