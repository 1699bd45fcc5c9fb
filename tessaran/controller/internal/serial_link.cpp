#include "tessaran/controller/internal/serial_link.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tessaran/transport/internal/serial_setup.h"

namespace Tessaran::controller_internal {
namespace {

std::error_code OpenErrorCode(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return Errc::NoSuchDevice;
    case EBUSY:
      return Errc::DeviceBusy;
    case EMFILE:
    case ENFILE:
      return Errc::TooManyOpenFiles;
    default:
      return Errc::LinkError;
  }
}

// A terminal that has hung up reads as end of file or fails with EIO.
std::error_code IoErrorCode(int error) {
  return error == EIO || error == 0 ? Errc::LineHungUp : Errc::LinkError;
}

std::error_code WaitErrorCode(const asio::error_code& error) {
  if (!error) return {};
  if (error == asio::error::operation_aborted) return Errc::Cancelled;
  return IoErrorCode(error.value());
}

}  // namespace

SerialLink::SerialLink(const asio::strand<asio::io_context::executor_type>& strand,
                       SerialLineOptions line)
    : strand_(strand), line_(std::move(line)), port_(strand) {}

void SerialLink::Open(Handler done) {
  Close();
  asio::error_code opened;
  port_.open(line_.device, opened);
  const std::error_code error = opened ? OpenErrorCode(opened.value()) : SetUp();
  if (error) Close();
  asio::post(strand_, [done = std::move(done), error] { done(error); });
}

std::error_code SerialLink::SetUp() {
  const int fd = port_.native_handle();
  // Asio opens without close-on-exec; a host that starts programs must not hand the line on.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const transport::SerialStatus status = transport::SetUpLine(fd, line_);
  if (!status.ok()) {
    if (std::strcmp(status.where, "TIOCSRS485") == 0) return Errc::Rs485Refused;
    if (status.code == EINVAL) return Errc::InvalidOptions;
    return OpenErrorCode(status.code);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Errc::LinkError;
  return {};
}

std::size_t SerialLink::SendSome(std::string_view bytes, std::error_code& error) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(port_.native_handle(), bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      error = IoErrorCode(n < 0 ? errno : EIO);
      break;
    }
  }
  return sent;
}

// A line that cannot take the rest now (flow control holds it) is waited on, not spun on.
void SerialLink::WaitWritable(Handler ready) {
  port_.async_write_some(asio::null_buffers(),
                         [ready = std::move(ready)](const asio::error_code& error, std::size_t) {
                           ready(WaitErrorCode(error));
                         });
}

void SerialLink::WaitReadable(Handler ready) {
  port_.async_read_some(asio::null_buffers(),
                        [ready = std::move(ready)](const asio::error_code& error, std::size_t) {
                          ready(WaitErrorCode(error));
                        });
}

std::size_t SerialLink::ReadSome(std::span<char> buffer, std::error_code& error) {
  error.clear();
  for (;;) {
    const ssize_t n = ::read(port_.native_handle(), buffer.data(), buffer.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    error = IoErrorCode(n < 0 ? errno : 0);
    return 0;
  }
}

void SerialLink::Close() {
  asio::error_code ignored;
  DropWrites();
  if (!port_.is_open()) return;
  // The claim would outlive us on a line whose other end stays open (a pseudo-terminal, a
  // gateway's pty) and lock out our own reconnect.
  ::ioctl(port_.native_handle(), TIOCNXCL);
  port_.close(ignored);
}

}  // namespace Tessaran::controller_internal
