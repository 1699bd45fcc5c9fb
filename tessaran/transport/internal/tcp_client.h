#pragma once

// One TCP connection to a controller: the client and its byte stream. It is connected once;
// reads and writes may run on different threads, and Close may come from any thread: it wakes a
// connect or read in progress at once. The descriptor itself is released with the object, so a
// thread still inside a read never sees it reused.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "tessaran/transport/internal/line_stream.h"
#include "tessaran/transport/internal/socket_io.h"
#include "tessaran/transport/internal/tcp_connect.h"
#include "tessaran/transport/internal/unique_fd.h"
#include "tessaran/transport/internal/wake_event.h"

namespace Tessaran::transport {

class TcpClient final : public StreamClient {
 public:
  TcpClient();

  // A second attempt, or one on a closed client, fails. The result's descriptor stays here.
  ConnectResult Connect(const std::string& host, std::int32_t port,
                        std::chrono::milliseconds bound);

  // At most buffer.size() bytes; waits up to the read timeout for the first one.
  StreamRead Read(std::span<char> buffer, int abortFd) override;
  // Reads and returns what is waiting in the stream, without waiting. A close or failure met on
  // the way is kept for the next Read to report, so that dropping stale input never hides it.
  // At most about kMaxTaken bytes are taken in one call.
  std::string TakeWaiting() override;
  // All bytes within the send timeout, or std::system_error. A failed write ends the connection:
  // part of a command may have gone out.
  void Write(std::string_view bytes) override;

  void Close() noexcept override;

 private:
  WakeEvent closed_;
  std::mutex fdMutex_;  // between Connect publishing the socket and Close shutting it down
  UniqueFd fd_;
  // What TakeWaiting met after the data: 0, kPeerClosed, or an errno.
  static constexpr int kPeerClosed = -1;
  std::atomic<int> heldEnd_{0};
};

}  // namespace Tessaran::transport
