#pragma once

// Windows' side of a serial line: the name a COM port opens by, and its setup from the line's
// options (speed, framing, flow control), for both stacks.

#include <windows.h>

#include <string>
#include <utility>

#include "tessaran/transport/serial_line.h"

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

}  // namespace Tessaran::transport
