#include "tessaran/transport/internal/socket_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "tessaran/transport/internal/poll_wait.h"

namespace Tessaran::transport {

ReadResult ReadSome(int fd, std::span<char> buffer, std::chrono::milliseconds timeout,
                    std::span<const int> wakeFds) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const WaitResult w = WaitReady(fd, POLLIN, deadline, wakeFds);
    if (w.kind == WaitResult::TimedOut) return {ReadResult::TimedOut, 0, ETIMEDOUT};
    if (w.kind == WaitResult::Woken) return {ReadResult::Woken, 0, 0, w.wokenBy};
    const auto n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) return {ReadResult::Data, static_cast<std::size_t>(n)};
    if (n == 0) return {ReadResult::PeerClosed};
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return {ReadResult::Failed, 0, errno};
    }
  }
}

void WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      throw std::system_error(errno, std::system_category(), "send");
    }
    if (WaitReady(fd, POLLOUT, deadline, {}).kind == WaitResult::TimedOut) {
      throw std::system_error(ETIMEDOUT, std::system_category(), "send");
    }
  }
}

}  // namespace Tessaran::transport
