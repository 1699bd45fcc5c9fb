#include "support/loopback.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tessaran_bench {
namespace {

// Takes the reason from errno, so it must follow the failed call before anything else can
// overwrite it.
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

Fd Socket(int flags) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
  if (!fd) Fail("socket");
  return fd;
}

// 0 when connected at once, else errno (EINPROGRESS for a non-blocking socket still waiting).
int StartConnect(const Fd& fd, std::uint16_t port) {
  const sockaddr_in a = Loopback(port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
  return errno;
}

bool Completes(const Fd& fd, std::chrono::milliseconds bound) {
  pollfd p{fd.get(), POLLOUT, 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, static_cast<int>(bound.count()));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  // Being writable tells only that the connect has ended; SO_ERROR tells how, with 0 for success.
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Fd::Release() noexcept {
  return std::exchange(fd_, -1);
}

BlockingClient::BlockingClient(std::uint16_t port) : fd_(Socket(0)) {
  if (StartConnect(fd_, port) != 0) Fail("connect");
}

void BlockingClient::Write(std::string_view bytes) {
  // send may take only part: if 5 of 8 bytes go out, the next pass sends the last 3.
  while (!bytes.empty()) {
    const auto n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("send");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string BlockingClient::ReadLine() {
  for (;;) {
    // With "A\r\nB" buffered, end is 1: three characters are returned and "B" stays for the next
    // call.
    if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
      std::string line = buffer_.substr(0, end + 2);
      buffer_.erase(0, end + 2);
      return line;
    }
    char chunk[256];
    const auto n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("recv");
    // An orderly close sets no errno, so the code is given here.
    if (n == 0) throw std::system_error(ECONNRESET, std::system_category(), "peer closed");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool PlainBoundedConnect(std::uint16_t port, std::chrono::milliseconds bound) {
  const Fd fd = Socket(SOCK_NONBLOCK);
  const int started = StartConnect(fd, port);
  if (started == 0) return true;
  return started == EINPROGRESS && Completes(fd, bound);
}

void RaiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tessaran_bench
