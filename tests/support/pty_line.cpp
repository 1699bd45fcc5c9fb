/*
 * Gives tests a raw pseudo-terminal pair and a line reader over a descriptor. Received bytes
 * gather in buffer_: Fill adds one chunk at a time, ReadLine cuts complete lines off the front,
 * and ReadFor hands over what is left. Both turn their timeout into a fixed deadline first, so
 * repeated Fill calls share one time limit.
 */
#include "support/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace Tessaran::Testing {
namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void MakeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) Fail("tcgetattr");
  ::cfmakeraw(&t);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) Fail("tcsetattr");
}

}  // namespace

PtyPair::PtyPair() {
  int m = -1;
  int s = -1;
  char name[128];
  if (::openpty(&m, &s, name, nullptr, nullptr) != 0) Fail("openpty");
  master.reset(m);
  slave.reset(s);
  ::fcntl(m, F_SETFD, FD_CLOEXEC);
  ::fcntl(s, F_SETFD, FD_CLOEXEC);
  // Raw mode stops the terminal from echoing input or translating CR and LF, which would change
  // the frames under test.
  MakeRaw(s);
  path = name;
}

PtyLine::PtyLine(const std::string& path)
    : owned_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)), fd_(owned_.get()) {
  if (!owned_) Fail("open");
  MakeRaw(fd_);
}

PtyLine PtyLine::Borrow(int fd) {
  // owned_ stays empty, so the destructor leaves the borrowed descriptor open; the caller must
  // keep it open while the line is in use.
  PtyLine line;
  line.fd_ = fd;
  return line;
}

void PtyLine::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PtyLine::Fill(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounds up, so a remaining 0.4 ms polls for 1 ms instead of counting as expired.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char chunk[512];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;  // hung up (EIO on a pseudo-terminal)
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<std::string> PtyLine::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
      std::string line = buffer_.substr(0, end + 2);
      buffer_.erase(0, end + 2);
      return line;
    }
    // An unfinished line stays in buffer_, where a later ReadLine or ReadFor finds it.
    if (!Fill(deadline)) return std::nullopt;
  }
}

std::string PtyLine::ReadFor(std::chrono::milliseconds window) {
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (Fill(deadline)) {
  }
  return std::exchange(buffer_, {});
}

}  // namespace Tessaran::Testing
