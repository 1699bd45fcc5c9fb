#pragma once

// The byte stream of one link to a controller, as the classic transports' command core uses it:
// TCP (TcpClient) or a serial line (SerialClient). Reads and writes may run on different
// threads; Close may come from any thread and wakes a read in progress at once.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tessaran/transport/internal/stale_input.h"

namespace Tessaran::transport {

struct StreamRead {
  enum Status {
    Data,
    PeerClosed,
    Failed,        // an input/output failure; `error` says which (ETIMEDOUT for the timeout)
    Closed,        // the stream was closed before or during the read
    NotConnected,  // an earlier failure has ended the connection
    Aborted,       // the abort event was set
  } status;
  std::size_t size = 0;
  int error = 0;
};

class LineStream {
 public:
  LineStream() = default;
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;
  virtual ~LineStream() = default;

  [[nodiscard]] virtual bool Connected() const noexcept = 0;
  virtual void SetReadTimeout(std::chrono::milliseconds timeout) noexcept = 0;
  virtual void SetSendTimeout(std::chrono::milliseconds timeout) noexcept = 0;
  // Obtains the byte stream; false when not connected.
  virtual bool OpenStream() noexcept = 0;
  [[nodiscard]] virtual bool StreamOpen() const noexcept = 0;
  // At most buffer.size() bytes; waits up to the read timeout for the first one.
  virtual StreamRead Read(std::span<char> buffer, int abortFd) = 0;
  // What is waiting, without waiting; a close or failure met on the way is kept for the next
  // Read to report, so that dropping stale input never hides it. At most about kMaxTaken bytes
  // are taken in one call (stale_input.h).
  static constexpr std::size_t kMaxTaken = kMaxStaleTaken;
  virtual std::string TakeWaiting() = 0;
  // All bytes within the send timeout, or std::system_error; a failed write ends the stream.
  virtual void Write(std::string_view bytes) = 0;
  virtual void Close() noexcept = 0;
};

// What TcpClient and SerialClient keep alike: whether the link is up and its stream taken, and
// the timeouts their reads and writes use. Any thread may ask and set them.
class StreamClient : public LineStream {
 public:
  [[nodiscard]] bool Connected() const noexcept final { return connected_.load(); }
  void SetReadTimeout(std::chrono::milliseconds timeout) noexcept final {
    readTimeoutMs_.store(timeout.count());
  }
  void SetSendTimeout(std::chrono::milliseconds timeout) noexcept final {
    sendTimeoutMs_.store(timeout.count());
  }
  // Obtains the byte stream; false when the client is not connected.
  bool OpenStream() noexcept final {
    if (!connected_.load()) return false;
    streamOpen_.store(true);
    return true;
  }
  [[nodiscard]] bool StreamOpen() const noexcept final { return streamOpen_.load(); }

 protected:
  [[nodiscard]] std::chrono::milliseconds ReadTimeout() const noexcept {
    return std::chrono::milliseconds(readTimeoutMs_.load());
  }
  [[nodiscard]] std::chrono::milliseconds SendTimeout() const noexcept {
    return std::chrono::milliseconds(sendTimeoutMs_.load());
  }

  std::atomic<bool> attempted_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> streamOpen_{false};

 private:
  std::atomic<std::int64_t> readTimeoutMs_{0};
  std::atomic<std::int64_t> sendTimeoutMs_{0};
};

}  // namespace Tessaran::transport
