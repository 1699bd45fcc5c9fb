#include "tessaran/transport/internal/tcp_client.h"

#include <array>
#include <cerrno>

#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {

TcpClient::TcpClient() = default;

ConnectResult TcpClient::Connect(const std::string& host, std::int32_t port,
                                 std::chrono::milliseconds bound) {
  const auto closed = [] {
    return ConnectResult{ConnectResult::Failed, {}, platform::Status::FromErrno("connect", EBADF)};
  };
  if (attempted_.exchange(true) || closed_.IsSet()) return closed();
  ConnectResult r = ConnectTcp(host, port, Clock::now() + bound, closed_.fd());
  if (r.outcome != ConnectResult::Connected) return r;
  std::lock_guard lock(fdMutex_);
  if (closed_.IsSet()) return closed();
  fd_ = std::move(r.fd);
  connected_.store(true);
  return r;
}

std::string TcpClient::TakeWaiting() {
  std::string taken;
  if (!streamOpen_.load() || !connected_.load() || heldEnd_.load() != 0) return taken;
  std::array<char, 4096> buffer{};
  // Bounded, so that a peer that never stops sending cannot hold the caller here.
  while (taken.size() < kMaxTaken) {
    const auto n = platform::ReceiveSome(fd_.get(), buffer.data(), buffer.size());
    if (n > 0) {
      taken.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    const int error = n < 0 ? platform::SocketError() : 0;
    if (error == EINTR) continue;
    if (n == 0) heldEnd_.store(kPeerClosed);
    if (n < 0 && error != EAGAIN && error != EWOULDBLOCK) heldEnd_.store(error);
    return taken;
  }
  return taken;
}

void TcpClient::SetReadTimeout(std::chrono::milliseconds timeout) noexcept {
  readTimeoutMs_.store(timeout.count());
}

void TcpClient::SetSendTimeout(std::chrono::milliseconds timeout) noexcept {
  sendTimeoutMs_.store(timeout.count());
}

bool TcpClient::OpenStream() noexcept {
  if (!connected_.load()) return false;
  streamOpen_.store(true);
  return true;
}

StreamRead TcpClient::Read(std::span<char> buffer, int abortFd) {
  if (closed_.IsSet() || !streamOpen_.load()) return {StreamRead::Closed};
  if (!connected_.load()) return {StreamRead::NotConnected};
  if (const int held = heldEnd_.exchange(0); held != 0) {
    if (held == kPeerClosed) return {StreamRead::PeerClosed};
    connected_.store(false);
    return {StreamRead::Failed, 0, held};
  }
  // The abort event comes first: a receive asked to stop ends as such even when closed too.
  const int wake[] = {abortFd, closed_.fd()};
  const ReadResult r =
      ReadSome(fd_.get(), buffer, std::chrono::milliseconds(readTimeoutMs_.load()), wake);
  switch (r.status) {
    case ReadResult::Data:
      return {StreamRead::Data, r.size};
    case ReadResult::PeerClosed:
      return {StreamRead::PeerClosed};
    case ReadResult::TimedOut:
      return {StreamRead::Failed, 0, r.error};
    case ReadResult::Failed:
      connected_.store(false);
      return {StreamRead::Failed, 0, r.error};
    case ReadResult::Woken:
      break;
  }
  return {r.wokenBy == 0 ? StreamRead::Aborted : StreamRead::Closed};
}

void TcpClient::Write(std::string_view bytes) {
  try {
    WriteAll(fd_.get(), bytes, std::chrono::milliseconds(sendTimeoutMs_.load()));
  } catch (...) {
    connected_.store(false);
    throw;
  }
}

void TcpClient::Close() noexcept {
  std::lock_guard lock(fdMutex_);
  connected_.store(false);
  streamOpen_.store(false);
  closed_.Set();
  if (fd_) platform::ShutdownSocket(fd_.get());
}

}  // namespace Tessaran::transport
