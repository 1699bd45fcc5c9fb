// Status codes, their English messages and the thread's last message.

#include <map>
#include <string>
#include <utility>

#include "tessaran/c/internal/c_support.h"
#include "tessaran/controller/error.h"

namespace Tessaran::c_internal {
namespace {

// The command codes are Errc's numbers: messages come from the one table of the C++ API.
constexpr std::pair<tessaran_status, Errc> kCommandCodes[] = {
    {TESSARAN_E_INVALID_CH_DIMMER, Errc::InvalidChDimmer},
    {TESSARAN_E_INVALID_CH_FLASH, Errc::InvalidChFlash},
    {TESSARAN_E_INVALID_CH_CHECK_STATUS, Errc::InvalidChCheckStatus},
    {TESSARAN_E_INVALID_RCV_LENGTH, Errc::InvalidRcvLength},
    {TESSARAN_E_INVALID_RCV_COMMAND, Errc::InvalidRcvCommand},
    {TESSARAN_E_INVALID_RCV_CHECKSUM, Errc::InvalidRcvChecksum},
    {TESSARAN_E_INVALID_RCV_OUT_RANGE, Errc::InvalidRcvOutRange},
    {TESSARAN_E_TIMEOUT, Errc::Timeout},
    {TESSARAN_E_NO_DATA, Errc::NoData},
    {TESSARAN_E_INVALID_SND_COMMAND, Errc::InvalidSndCommand},
    {TESSARAN_E_CONTROLLER_REFUSED, Errc::ControllerRefused},
    {TESSARAN_E_NOT_ACCEPTED, Errc::NotAccepted},
    {TESSARAN_E_CONNECTION_REFUSED, Errc::ConnectionRefused},
    {TESSARAN_E_HOST_UNREACHABLE, Errc::HostUnreachable},
    {TESSARAN_E_CONNECT_TIMEOUT, Errc::ConnectTimeout},
    {TESSARAN_E_CLOSED_BY_CONTROLLER, Errc::ClosedByController},
    {TESSARAN_E_REPLY_WITHOUT_LINE_END, Errc::ReplyWithoutLineEnd},
    {TESSARAN_E_REPLY_TOO_LONG, Errc::ReplyTooLong},
    {TESSARAN_E_LINK_ERROR, Errc::LinkError},
    {TESSARAN_E_NOT_CONNECTED, Errc::NotConnected},
    {TESSARAN_E_CANCELLED, Errc::Cancelled},
    {TESSARAN_E_INVALID_CHANNEL, Errc::InvalidChannel},
    {TESSARAN_E_INVALID_LEVEL, Errc::InvalidLevel},
    {TESSARAN_E_INVALID_LIGHT_MODE, Errc::InvalidLightMode},
    {TESSARAN_E_UNSUPPORTED, Errc::Unsupported},
    {TESSARAN_E_INVALID_OPTIONS, Errc::InvalidOptions},
    {TESSARAN_E_INVALID_ADDRESS, Errc::InvalidAddress},
    {TESSARAN_E_WOULD_DEADLOCK, Errc::WouldDeadlock},
    {TESSARAN_E_NO_SUCH_DEVICE, Errc::NoSuchDevice},
    {TESSARAN_E_DEVICE_BUSY, Errc::DeviceBusy},
    {TESSARAN_E_RS485_REFUSED, Errc::Rs485Refused},
    {TESSARAN_E_LINE_HUNG_UP, Errc::LineHungUp},
    {TESSARAN_E_BUS_MISMATCH, Errc::BusMismatch},
};

// Compares each pair at compile time, so a renumbered constant on either side stops the build. For
// example, TESSARAN_E_TIMEOUT is 8, so Errc::Timeout has to be 8 too. StatusOf relies on this when
// it returns an error's value without a lookup. Only codes listed in the table are compared.
constexpr bool SameNumbers() {
  for (const auto& [status, errc] : kCommandCodes) {
    if (status != static_cast<int>(errc)) return false;
  }
  return true;
}
static_assert(SameNumbers(), "the C status codes are Errc's numbers");

// Success and the interface's own codes from 200 on, which are not in the Errc table and so need
// their texts here. A status in neither table reads as "unknown status".
constexpr std::pair<tessaran_status, const char*> kOwnCodes[] = {
    {TESSARAN_OK, "success"},
    {TESSARAN_E_NULL_ARGUMENT, "a required handle, pointer or callback is NULL"},
    {TESSARAN_E_BAD_SIZE, "the struct's size field is too small"},
    {TESSARAN_E_BUFFER_TOO_SMALL, "the buffer is too small for the text"},
    {TESSARAN_E_INVALID_ARGUMENT, "an argument is out of its range"},
    {TESSARAN_E_BAD_ADDRESS_TEXT, "the address text cannot be read"},
    {TESSARAN_E_NOT_OWNER, "the outcome belongs to the library"},
    {TESSARAN_E_OUT_OF_MEMORY, "out of memory"},
    {TESSARAN_E_INTERNAL, "internal error"},
    {TESSARAN_E_BAD_STATION_FILE, "the station file has problems"},
    {TESSARAN_E_NO_SUCH_NAME, "no such name in the station"},
};

// Built on first use, and the language makes that initialisation thread-safe. If building it
// throws, the next call tries again. The map is not changed afterwards, so pointers to its texts
// stay valid while the library runs.
const std::map<tessaran_status, std::string>& Messages() {
  static const std::map<tessaran_status, std::string> messages = [] {
    std::map<tessaran_status, std::string> m;
    for (const auto& [status, errc] : kCommandCodes) {
      m.emplace(status, make_error_code(errc).message());
    }
    // emplace keeps an existing entry, so a status listed in both tables would keep the Errc text.
    for (const auto& [status, text] : kOwnCodes) m.emplace(status, text);
    return m;
  }();
  return messages;
}

// One string per thread, so a failure on one thread never replaces the message another thread is
// about to read.
std::string& LastMessage() {
  thread_local std::string last;
  return last;
}

// Whether the running call has set the last message itself.
bool& Told() {
  thread_local bool told = false;
  return told;
}

}  // namespace

// An empty detail falls back to the status's generic message. The status comes back unchanged,
// which lets callers write `return Fail(...)`.
tessaran_status Fail(tessaran_status status, const std::string& detail) {
  // Set before the assignment that may throw, so Report does not try to store a second message
  // after this one.
  Told() = true;
  try {
    LastMessage() = detail.empty() ? tessaran_status_message(status) : detail;
  } catch (...) {
    LastMessage().clear();  // out of memory for the message: the status still says it
  }
  return status;
}

// Resets the flag but not the text, so a successful call leaves the previous failure's message
// readable.
void BeginCall() noexcept {
  Told() = false;
}

// A body that returns TESSARAN_E_NULL_ARGUMENT without calling Fail gets that code's generic
// message here. One that already went through Fail keeps its detail.
tessaran_status Report(tessaran_status status) {
  return status == TESSARAN_OK || Told() ? status : Fail(status);
}

// The category is compared because numbers overlap between categories: a system error with value 5
// would otherwise read as TESSARAN_E_INVALID_RCV_COMMAND, but becomes TESSARAN_E_LINK_ERROR.
tessaran_status StatusOf(const std::error_code& error) {
  if (!error) return TESSARAN_OK;
  // Every outcome of the host API carries a "tessaran" code; anything else is a link failure.
  return error.category() == ErrorCategory() ? error.value() : TESSARAN_E_LINK_ERROR;
}

}  // namespace Tessaran::c_internal

using namespace Tessaran::c_internal;

extern "C" {

// The macro is fixed when the library is compiled, so a host can compare it with the value in its
// own header. Version 1.0.0 gives 65536, and shifting that right by 16 gives 1.
TESSARAN_C_API uint32_t tessaran_version(void) {
  return TESSARAN_C_VERSION;
}

TESSARAN_C_API const char* tessaran_library_version(void) {
  return TESSARAN_LIBRARY_VERSION;
}

TESSARAN_C_API const char* tessaran_status_message(tessaran_status status) {
  // Runs without Guarded because it returns text, not a status, and Fail itself calls it. The
  // first lookup builds the map and can run out of memory, so exceptions are stopped here before
  // they reach C.
  try {
    const auto& messages = Messages();
    const auto found = messages.find(status);
    return found == messages.end() ? "unknown status" : found->second.c_str();
  } catch (...) {
    return "unknown status";
  }
}

// Skips Guarded, so reading the message does not start a new call. The pointer refers to the
// calling thread's own string, which a later failure on that thread overwrites.
TESSARAN_C_API const char* tessaran_last_message(void) {
  return LastMessage().c_str();
}

}  // extern "C"
