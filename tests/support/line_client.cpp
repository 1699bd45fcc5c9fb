/*
 * A TCP client for tests that sends raw bytes and reads against a deadline. ReadLine, ReadFor and
 * WaitClosed share Fill, which waits once, appends what arrived to buffer_ and sets closed_ when
 * the connection ends.
 */
#include "support/line_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace Tessaran::Testing {

using Clock = std::chrono::steady_clock;

LineClient::LineClient(uint16_t port, const char* host, int receiveBuffer) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Only numeric addresses are accepted, so no name lookup can slow or fail a test.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host, service.c_str(), &hints, &found) != 0)
    throw std::system_error(EINVAL, std::generic_category(), "bad test address");
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (receiveBuffer > 0)
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  if (::connect(fd_, found->ai_addr, found->ai_addrlen) != 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

LineClient::~LineClient() {
  if (fd_ >= 0) ::close(fd_);
}

void LineClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL makes
    // a closed peer an error here instead of a SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "send");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool LineClient::Fill(Clock::time_point deadline) {
  if (closed_) return false;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd pfd{fd_, POLLIN, 0};
  // A deadline already past gives 0, which still picks up data that is waiting; a negative timeout
  // would block without limit.
  const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> LineClient::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
      std::string line = buffer_.substr(0, end + 2);
      buffer_.erase(0, end + 2);
      return line;
    }
    // Fill also returns false when a signal interrupts the poll, so that alone does not end the
    // wait. Lines already buffered are still returned after a close, because the search comes
    // first.
    if (!Fill(deadline) && (closed_ || Clock::now() >= deadline)) return std::nullopt;
  }
}

std::string LineClient::ReadFor(std::chrono::milliseconds window) {
  const auto deadline = Clock::now() + window;
  while (Clock::now() < deadline && !closed_) Fill(deadline);
  // Hands over everything buffered, including what an earlier ReadLine left, and empties the
  // buffer.
  return std::exchange(buffer_, {});
}

bool LineClient::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!closed_ && Clock::now() < deadline) Fill(deadline);
  buffer_.clear();
  return closed_;
}

void LineClient::ShutdownWrite() {
  ::shutdown(fd_, SHUT_WR);
}

void LineClient::Reset() {
  // Lingering for zero seconds makes close send a reset instead of an orderly end.
  const linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd_);
  // Keeps the destructor from closing the descriptor again.
  fd_ = -1;
  closed_ = true;
}

}  // namespace Tessaran::Testing
