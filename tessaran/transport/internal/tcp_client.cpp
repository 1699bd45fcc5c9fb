#include "tessaran/transport/internal/tcp_client.h"

#include <cerrno>

#include "tessaran/transport/internal/descriptor_io.h"
#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {

namespace {

// Commands are a few dozen bytes. Left to itself the kernel grows the send buffer of a
// connection whose peer has stopped reading to megabytes, so that the send timeout would only
// trip after a hundred thousand unread commands, all of them carried out late should the
// controller read again. A fixed buffer lets backpressure set in after a few hundred.
constexpr int kSendBuffer = 16 * 1024;

}  // namespace

TcpClient::TcpClient() = default;

ConnectResult TcpClient::Connect(const std::string& host, std::int32_t port,
                                 std::chrono::milliseconds bound) {
  const auto closed = [] {
    return ConnectResult{ConnectResult::Failed, {}, platform::Status::FromErrno("connect", EBADF)};
  };
  if (attempted_.exchange(true) || closed_.IsSet()) return closed();
  ConnectResult r = ConnectTcp(host, port, Clock::now() + bound, closed_.fd(),
                               TcpOptions{kSendBuffer, false, std::nullopt});
  if (r.outcome != ConnectResult::Connected) return r;
  std::lock_guard lock(fdMutex_);
  if (closed_.IsSet()) return closed();
  fd_ = std::move(r.fd);
  connected_.store(true);
  return r;
}

std::string TcpClient::TakeWaiting() {
  if (!streamOpen_.load() || !connected_.load() || heldEnd_.load() != 0) return {};
  MovedNow end;
  std::string taken = TakeWaitingNow(fd_.get(), Medium::Socket, kMaxTaken, end);
  if (end.ended) heldEnd_.store(kPeerClosed);
  if (end.error != 0) heldEnd_.store(end.error);
  return taken;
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
  const ReadResult r = ReadSome(fd_.get(), buffer, ReadTimeout(), wake);
  return ToStreamRead(r, connected_, false);
}

void TcpClient::Write(std::string_view bytes) {
  try {
    WriteAll(fd_.get(), bytes, SendTimeout());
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
