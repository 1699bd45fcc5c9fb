#include "tessaran/controller/internal/serial_link.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "tessaran/transport/internal/serial_setup.h"
#include "tessaran/transport/internal/serial_setup_windows.h"

namespace Tessaran::controller_internal {
namespace {

std::error_code OpenErrorCode(const transport::SerialStatus& status) {
  if (std::strcmp(status.where, "rs485") == 0) return Errc::Rs485Refused;
  if (std::strcmp(status.where, "SetCommState") == 0) return Errc::InvalidOptions;
  switch (status.code) {
    case ENOENT:
      return Errc::NoSuchDevice;
    case EBUSY:
      return Errc::DeviceBusy;
    default:
      return Errc::LinkError;
  }
}

// A port whose device went away fails its reads; there is no other sign of a hang-up.
std::error_code IoErrorCode(const asio::error_code& error) {
  if (!error) return {};
  if (error == asio::error::operation_aborted) return Errc::Cancelled;
  return Errc::LineHungUp;
}

}  // namespace

std::error_code SerialLink::OpenPort() {
  transport::SerialStatus status;
  transport::WinHandle port = transport::OpenComPort(line_, status);
  return port ? Adopt(port) : OpenErrorCode(status);
}

// Overlapped writes cannot say what the port would take now: the port takes a whole chunk at
// once, and takes nothing more until that write has completed.
std::size_t SerialLink::SendSome(std::string_view bytes, std::error_code& error) {
  if (writeError_) {
    error = std::exchange(writeError_, {});
    return 0;
  }
  if (writing_ || bytes.empty()) return 0;
  outbox_.assign(bytes);
  writing_ = true;
  asio::async_write(port_, asio::buffer(outbox_), [this](const asio::error_code& e, std::size_t) {
    writing_ = false;
    writeError_ = IoErrorCode(e);
    if (writable_) std::exchange(writable_, {})(std::exchange(writeError_, {}));
  });
  return bytes.size();
}

void SerialLink::WaitWritable(Handler ready) {
  if (!writing_) {
    asio::post(strand_, [ready = std::move(ready)] { ready({}); });
    return;
  }
  writable_ = std::move(ready);
}

void SerialLink::WaitReadable(ReadyCall ready) {
  if (!inbox_.empty()) {
    asio::post(strand_, [ready = std::move(ready)] { ready({}); });
    return;
  }
  port_.async_read_some(
      asio::buffer(chunk_.data(), 1),
      [this, ready = std::move(ready)](const asio::error_code& error, std::size_t n) {
        inbox_.append(chunk_.data(), n);
        ready(IoErrorCode(error));
      });
}

std::size_t SerialLink::ReadSome(std::span<char> buffer, std::error_code& error) {
  error.clear();
  const std::size_t n = std::min(buffer.size(), inbox_.size());
  std::memcpy(buffer.data(), inbox_.data(), n);
  inbox_.erase(0, n);
  return n;
}

// The pending read is cancelled before the handle goes, so that its completion is sure to come
// (the engine's shutdown waits for it).
void SerialLink::Close() {
  asio::error_code ignored;
  DropWrites();
  if (port_.is_open()) {
    ::PurgeComm(port_.native_handle(), PURGE_RXABORT | PURGE_TXABORT);
    port_.cancel(ignored);
    port_.close(ignored);
  }
  inbox_.clear();
  writeError_.clear();
}

}  // namespace Tessaran::controller_internal
