#pragma once

// A plain blocking TCP client for loopback tests: writes bytes, reads lines ending in CR LF or
// whatever arrives in a window, and notices the peer's close.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tessaran::Testing {

class LineClient {
 public:
  // Connects to host:port; throws std::system_error when that fails. A receive buffer size
  // other than 0 is set before connecting, to make a slow reader's buffers fill early.
  explicit LineClient(uint16_t port, const char* host = "127.0.0.1", int receiveBuffer = 0);
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  void Send(std::string_view bytes);
  // The next line with its CR LF, or nothing when none completes in time or the peer closed.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kPatience);
  // Everything that arrives within the window (or until the peer closes).
  std::string ReadFor(std::chrono::milliseconds window);
  // True when the peer closes within the timeout; bytes that arrive first are discarded.
  bool WaitClosed(std::chrono::milliseconds timeout = kPatience);
  void ShutdownWrite();
  // Closes with a reset (SO_LINGER 0) instead of an orderly close.
  void Reset();
  bool PeerClosed() const { return closed_; }

  static constexpr std::chrono::milliseconds kPatience{5000};

 private:
  // Waits for readable data up to the deadline and appends it; false on timeout or close.
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace Tessaran::Testing
