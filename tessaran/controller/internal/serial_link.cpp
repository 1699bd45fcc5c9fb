#include "tessaran/controller/internal/serial_link.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "tessaran/transport/internal/descriptor_io.h"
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

// Opening or setting up the line failed; `where` says which step.
std::error_code SetUpErrorCode(const transport::SerialStatus& status) {
  if (std::strcmp(status.where, "TIOCSRS485") == 0) return Errc::Rs485Refused;
  if (status.code == EINVAL && std::strcmp(status.where, "open") != 0) return Errc::InvalidOptions;
  return OpenErrorCode(status.code);
}

std::error_code WaitErrorCode(const asio::error_code& error) {
  if (!error) return {};
  if (error == asio::error::operation_aborted) return Errc::Cancelled;
  return IoErrorCode(error.value());
}

}  // namespace

std::error_code SerialLink::OpenPort() {
  transport::SerialStatus status;
  transport::UniqueFd fd = transport::OpenLine(line_, status);
  return fd ? Adopt(fd) : SetUpErrorCode(status);
}

std::size_t SerialLink::SendSome(std::string_view bytes, std::error_code& error) {
  const transport::MovedNow sent =
      transport::SendNow(port_.native_handle(), bytes, transport::Medium::Terminal);
  if (sent.error != 0) error = IoErrorCode(sent.error);
  return sent.size;
}

// A line that cannot take the rest now (flow control holds it) is waited on, not spun on.
void SerialLink::WaitWritable(Handler ready) {
  port_.async_write_some(asio::null_buffers(),
                         [ready = std::move(ready)](const asio::error_code& error, std::size_t) {
                           ready(WaitErrorCode(error));
                         });
}

void SerialLink::WaitReadable(ReadyCall ready) {
  port_.async_read_some(asio::null_buffers(),
                        [ready = std::move(ready)](const asio::error_code& error, std::size_t) {
                          ready(WaitErrorCode(error));
                        });
}

std::size_t SerialLink::ReadSome(std::span<char> buffer, std::error_code& error) {
  const transport::MovedNow n =
      transport::ReadNow(port_.native_handle(), buffer, transport::Medium::Terminal);
  error.clear();
  if (n.ended) error = Errc::LineHungUp;
  if (n.error != 0) error = IoErrorCode(n.error);
  return n.size;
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
