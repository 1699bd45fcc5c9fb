#include "tessaran/transport/internal/socket_io.h"

#include <cerrno>
#include <system_error>

#include "tessaran/transport/internal/poll_wait.h"
#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {

ReadResult ReadSome(int fd, std::span<char> buffer, std::chrono::milliseconds timeout,
                    std::span<const int> wakeFds) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const WaitResult w = WaitReady(fd, POLLIN, deadline, wakeFds);
    if (w.kind == WaitResult::TimedOut) return {ReadResult::TimedOut, 0, ETIMEDOUT};
    if (w.kind == WaitResult::Woken) return {ReadResult::Woken, 0, 0, w.wokenBy};
    const auto n = platform::ReceiveSome(fd, buffer.data(), buffer.size());
    if (n > 0) return {ReadResult::Data, static_cast<std::size_t>(n)};
    if (n == 0) return {ReadResult::PeerClosed};
    const int error = platform::SocketError();
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
      return {ReadResult::Failed, 0, error};
    }
  }
}

void WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    const auto n = platform::SendSome(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int error = platform::SocketError();
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      throw std::system_error(error, std::system_category(), "send");
    }
    if (WaitReady(fd, POLLOUT, deadline, {}).kind == WaitResult::TimedOut) {
      throw std::system_error(ETIMEDOUT, std::system_category(), "send");
    }
  }
}

}  // namespace Tessaran::transport
