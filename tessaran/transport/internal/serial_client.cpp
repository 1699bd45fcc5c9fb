/*
 * Carries one serial line as a byte stream on POSIX. Connect opens the line, and OpenStream has to
 * follow before Read or TakeWaiting gives data. A hang-up that TakeWaiting meets stays in hungUp_
 * until the next Read reports it, and Close ends a waiting Read through the closed_ event.
 */
#include "tessaran/transport/internal/serial_client.h"

#include <sys/ioctl.h>

#include <cerrno>

#include "tessaran/transport/internal/socket_io.h"

namespace Tessaran::transport {

SerialStatus SerialClient::Connect(const SerialLineOptions& line) {
  if (attempted_.exchange(true)) return SerialStatus::FromErrno("open", EALREADY);
  if (closed_.IsSet()) return SerialStatus::FromErrno("open", EBADF);
  SerialStatus status;
  UniqueFd fd = OpenLine(line, status);
  if (!fd) return status;
  std::lock_guard lock(fdMutex_);
  // Close may have come while OpenLine ran without the lock; checked under it, connected_ cannot
  // turn true after Close has cleared it.
  if (closed_.IsSet()) return SerialStatus::FromErrno("open", EBADF);
  fd_ = std::move(fd);
  connected_.store(true);
  return SerialStatus::Ok();
}

StreamRead SerialClient::Read(std::span<char> buffer, int abortFd) {
  if (const auto ended = Ended()) return *ended;
  const int wake[] = {abortFd, closed_.fd()};
  const ReadResult r = ReadSome(fd_.get(), buffer, ReadTimeout(), wake, Medium::Terminal);
  return ToStreamRead(r, connected_, true);
}

std::string SerialClient::TakeWaiting() {
  if (!streamOpen_.load() || !connected_.load() || hungUp_.load()) return {};
  MovedNow end;
  std::string taken = TakeWaitingNow(fd_.get(), Medium::Terminal, kMaxTaken, end);
  if (end.ended) hungUp_.store(true);
  return taken;
}

void SerialClient::Write(std::string_view bytes) {
  try {
    WriteAll(fd_.get(), bytes, SendTimeout(), Medium::Terminal);
  } catch (...) {
    // From here on a Read on the open stream answers NotConnected.
    connected_.store(false);
    throw;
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
