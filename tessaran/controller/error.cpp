/*
 * Turns the library's numeric codes into std::error_code values and gives them their text. Both
 * conversion functions pair a number with the single category object; message() later finds that
 * number in a constant table. The table is the only data here and nothing changes it, so lookups
 * need no lock.
 */
#include "tessaran/controller/error.h"

#include <string>

namespace Tessaran {
namespace {

struct Text {
  Errc code;
  const char* text;
};

// Rows are found by code, so their order is free. A new Errc needs a row here: without one it
// still converts and compares, but its message is the fallback text.
constexpr Text kTexts[] = {
    {Errc::InvalidChDimmer, "all channels cannot take a dimmer or light-mode command"},
    {Errc::InvalidChFlash, "all channels cannot take a light-mode command"},
    {Errc::InvalidChCheckStatus, "all channels cannot take a status query"},
    {Errc::InvalidRcvLength, "reply of the wrong length"},
    {Errc::InvalidRcvCommand, "reply of the wrong command"},
    {Errc::InvalidRcvChecksum, "reply checksum does not match"},
    {Errc::InvalidRcvOutRange, "reply names all channels"},
    {Errc::Timeout, "no reply after every write"},
    {Errc::NoData, "empty reply"},
    {Errc::InvalidSndCommand, "command cannot be built"},
    {Errc::ControllerRefused, "the controller refused the command"},
    {Errc::NotAccepted, "the controller's answer is neither accepted nor refused"},
    {Errc::ConnectionRefused, "connection refused"},
    {Errc::HostUnreachable, "host unreachable"},
    {Errc::ConnectTimeout, "connect timed out"},
    {Errc::ClosedByController, "connection closed by the controller"},
    {Errc::ReplyWithoutLineEnd, "reply line without its line end"},
    {Errc::ReplyTooLong, "reply line too long"},
    {Errc::LinkError, "connection failed"},
    {Errc::NotConnected, "not connected"},
    {Errc::Cancelled, "cancelled"},
    {Errc::TooManyOpenFiles, "no file descriptor left for the connection"},
    {Errc::StoppedAnswering, "controller stopped answering"},
    {Errc::NoSuchDevice, "no such serial device"},
    {Errc::DeviceBusy, "serial device in use by another process"},
    {Errc::Rs485Refused, "the serial driver refuses RS-485 mode"},
    {Errc::LineHungUp, "serial line hung up"},
    {Errc::BusMismatch, "controller cannot share this bus"},
    {Errc::InvalidChannel, "no such channel"},
    {Errc::InvalidLevel, "level outside the series' range"},
    {Errc::InvalidLightMode, "no such light mode"},
    {Errc::Unsupported, "the series has no such command"},
    {Errc::InvalidOptions, "invalid controller options"},
    {Errc::InvalidAddress, "address is not four dotted numbers from 0 to 255"},
    {Errc::WouldDeadlock, "blocking call on the engine's own thread"},
    {Errc::InvalidPort, "port outside 1 to 65535"},
};

class Category final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "tessaran"; }
  // The error_code carries only the number: 101 matches the row of NotAccepted, while 102 has none
  // and falls through to the fallback.
  [[nodiscard]] std::string message(int code) const override {
    for (const Text& t : kTexts) {
      if (static_cast<int>(t.code) == code) return t.text;
    }
    return "unknown tessaran error";
  }
};

}  // namespace

const std::error_category& ErrorCategory() noexcept {
  // Categories compare by address, so all codes must share this one object. Being a local static,
  // it is built on first use, even from another file's static initialiser.
  static const Category category;
  return category;
}

// std::error_code finds this by argument-dependent lookup, so it must keep its name and stay in
// Errc's namespace.
std::error_code make_error_code(Errc code) noexcept {
  return {static_cast<int>(code), ErrorCategory()};
}

std::error_code MakeErrorCode(ClsData::ErrorCode code) noexcept {
  // Zero in this category would also test false, but would compare unequal to a
  // default-constructed std::error_code.
  if (code == ClsData::NoError) return {};
  return {static_cast<int>(code), ErrorCategory()};
}

}  // namespace Tessaran
