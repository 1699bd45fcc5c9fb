#include "tessaran/transport/internal/serial_client.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tessaran/transport/internal/poll_wait.h"

namespace Tessaran::transport {

SerialStatus SerialClient::Connect(const SerialLineOptions& line) {
  if (attempted_.exchange(true)) return SerialStatus::FromErrno("open", EALREADY);
  if (closed_.IsSet()) return SerialStatus::FromErrno("open", EBADF);
  SerialStatus status;
  UniqueFd fd = OpenLine(line, status);
  if (!fd) return status;
  std::lock_guard lock(fdMutex_);
  if (closed_.IsSet()) return SerialStatus::FromErrno("open", EBADF);
  fd_ = std::move(fd);
  connected_.store(true);
  return SerialStatus::Ok();
}

StreamRead SerialClient::Read(std::span<char> buffer, int abortFd) {
  if (closed_.IsSet() || !streamOpen_.load()) return {StreamRead::Closed};
  if (!connected_.load()) return {StreamRead::NotConnected};
  if (hungUp_.exchange(false)) {
    connected_.store(false);
    return {StreamRead::PeerClosed};
  }
  const int wake[] = {abortFd, closed_.fd()};
  const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_.load());
  for (;;) {
    const WaitResult w = WaitReady(fd_.get(), POLLIN, deadline, wake);
    if (w.kind == WaitResult::TimedOut) return {StreamRead::Failed, 0, ETIMEDOUT};
    if (w.kind == WaitResult::Woken) {
      return {w.wokenBy == 0 ? StreamRead::Aborted : StreamRead::Closed};
    }
    const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n > 0) return {StreamRead::Data, static_cast<std::size_t>(n)};
    // A terminal that has hung up reads as end of file or as EIO.
    if (n == 0 || errno == EIO) {
      connected_.store(false);
      return {StreamRead::PeerClosed};
    }
    if (errno != EAGAIN && errno != EINTR) {
      connected_.store(false);
      return {StreamRead::Failed, 0, errno};
    }
  }
}

std::string SerialClient::TakeWaiting() {
  std::string taken;
  if (!streamOpen_.load() || !connected_.load() || hungUp_.load()) return taken;
  char buffer[4096];
  // Bounded, so that a line that never stops sending cannot hold the caller here.
  while (taken.size() < 64 * 1024) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n > 0) {
      taken.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EIO) hungUp_.store(true);
    break;
  }
  return taken;
}

void SerialClient::Write(std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(sendTimeoutMs_.load());
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN &&
        WaitReady(fd_.get(), POLLOUT, deadline, {}).kind != WaitResult::TimedOut) {
      continue;
    }
    connected_.store(false);
    throw std::system_error(error == EAGAIN ? ETIMEDOUT : error, std::system_category(), "write");
  }
}

void SerialClient::Close() noexcept {
  std::lock_guard lock(fdMutex_);
  connected_.store(false);
  streamOpen_.store(false);
  closed_.Set();
  // The claim would outlive us on a line whose other end stays open (a pseudo-terminal).
  if (fd_) ::ioctl(fd_.get(), TIOCNXCL);
}

}  // namespace Tessaran::transport
