#pragma once

// Windows' side of a serial line: the name a COM port opens by, and its setup from the line's
// options (speed, framing, flow control), for both stacks.

#include <windows.h>

#include <string>
#include <utility>

#include "tessaran/transport/serial_line.h"
#include "tessaran/util/internal/status.h"

namespace Tessaran::transport {

// Owns one Windows handle and closes it once.
class WinHandle {
 public:
  WinHandle() = default;
  explicit WinHandle(HANDLE h) noexcept : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~WinHandle() {
    if (h_ != nullptr) ::CloseHandle(h_);
  }
  WinHandle(WinHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  WinHandle& operator=(WinHandle&& other) noexcept {
    if (this != &other) {
      if (h_ != nullptr) ::CloseHandle(h_);
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;

  [[nodiscard]] HANDLE get() const noexcept { return h_; }
  // Hands the handle to a new owner.
  HANDLE release() noexcept { return std::exchange(h_, nullptr); }
  explicit operator bool() const noexcept { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

// "COM3" and "\\.\COM10" both open as "\\.\COMn": the plain name reaches COM1 to COM9 only.
std::string ComPortPath(const std::string& device);

// Binary mode with the line's settings, then input and output left over from before thrown
// away; false when the driver refuses them.
bool SetUpComPort(HANDLE port, const SerialLineOptions& line);

// The errno value for a Win32 error of opening or using a COM port.
int ComErrno(DWORD error);

// Opens the COM port for overlapped I/O and sets it up, for both stacks: the line's settings and
// no driver timeouts (a read asks for what it wants and ends once that has come). On failure
// returns no handle and says why in `status` ("rs485" when asked: Windows has no
// driver-independent switch for it; "SetCommState" for settings the driver refuses).
WinHandle OpenComPort(const SerialLineOptions& line, platform::Status& status);

}  // namespace Tessaran::transport
