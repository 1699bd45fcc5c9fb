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
  Overlapped& io = *io_;
  if (io.writeError) {
    error = std::exchange(io.writeError, {});
    return 0;
  }
  if (io.writing || bytes.empty()) return 0;
  io.outbox.assign(bytes);
  io.writing = true;
  asio::async_write(port_, asio::buffer(io.outbox),
                    [state = io_](const asio::error_code& e, std::size_t) {
                      state->writing = false;
                      state->writeError = IoErrorCode(e);
                      if (state->writable) {
                        std::exchange(state->writable, {})(std::exchange(state->writeError, {}));
                      }
                    });
  return bytes.size();
}

void SerialLink::WaitWritable(Handler ready) {
  if (!io_->writing) {
    asio::post(strand_, [ready = std::move(ready)] { ready({}); });
    return;
  }
  io_->writable = std::move(ready);
}

void SerialLink::WaitReadable(ReadyCall ready) {
  if (!io_->inbox.empty()) {
    asio::post(strand_, [ready = std::move(ready)] { ready({}); });
    return;
  }
  port_.async_read_some(
      asio::buffer(io_->chunk),
      [state = io_, ready = std::move(ready)](const asio::error_code& error, std::size_t n) {
        state->inbox.append(state->chunk.data(), n);
        ready(IoErrorCode(error));
      });
}

std::size_t SerialLink::ReadSome(std::span<char> buffer, std::error_code& error) {
  error.clear();
  std::string& inbox = io_->inbox;
  const std::size_t n = std::min(buffer.size(), inbox.size());
  std::memcpy(buffer.data(), inbox.data(), n);
  inbox.erase(0, n);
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
  io_ = std::make_shared<Overlapped>();  // what the old handle still completes goes to the old
}

}  // namespace Tessaran::controller_internal
