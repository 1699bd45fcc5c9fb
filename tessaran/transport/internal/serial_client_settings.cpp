// What a serial client does the same way on every system.
#include "tessaran/transport/internal/serial_client.h"

namespace Tessaran::transport {

void SerialClient::SetReadTimeout(std::chrono::milliseconds timeout) noexcept {
  readTimeoutMs_.store(timeout.count());
}

void SerialClient::SetSendTimeout(std::chrono::milliseconds timeout) noexcept {
  sendTimeoutMs_.store(timeout.count());
}

bool SerialClient::OpenStream() noexcept {
  if (!connected_.load()) return false;
  streamOpen_.store(true);
  return true;
}

}  // namespace Tessaran::transport
