#include "tessaran/transport/internal/tcp_connect.h"

#include <cerrno>

#include "tessaran/transport/internal/host_resolver.h"
#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {
namespace {

using platform::Status;

Status PendingError(int fd) {
  const int error = platform::PendingSocketError(fd);
  if (error < 0) return Status::FromErrno("getsockopt", platform::SocketError());
  return Status::FromErrno("connect", error);
}

ConnectResult Fail(const char* where, int code) {
  return {ConnectResult::Failed, {}, Status::FromErrno(where, code)};
}

// Commands are a few dozen bytes. Left to itself the kernel grows the send buffer of a
// connection whose peer has stopped reading to megabytes, so that the send timeout would only
// trip after a hundred thousand unread commands, all of them carried out late should the
// controller read again. A fixed buffer lets backpressure set in after a few hundred.
constexpr int kSendBuffer = 16 * 1024;

ConnectResult TryEndpoint(const Endpoint& e, Clock::time_point deadline, int cancelFd) {
  UniqueFd fd(platform::OpenStreamSocket(e.family));
  if (!fd) return Fail("socket", platform::SocketError());
  platform::SetIntOption(fd.get(), SOL_SOCKET, SO_SNDBUF, kSendBuffer);
  const int started =
      platform::ConnectSocket(fd.get(), reinterpret_cast<const sockaddr*>(&e.address), e.length);
  if (started == 0) return {ConnectResult::Connected, std::move(fd), {}};
  if (started != EINPROGRESS && started != EINTR) return Fail("connect", started);
  const int wake[] = {cancelFd};
  const WaitResult w = WaitReady(fd.get(), POLLOUT, deadline, wake);
  if (w.kind == WaitResult::TimedOut) {
    return {ConnectResult::TimedOut, {}, Status::FromErrno("connect", ETIMEDOUT)};
  }
  if (w.kind == WaitResult::Woken) return Fail("connect", ECANCELED);
  Status error = PendingError(fd.get());
  if (!error.ok()) return {ConnectResult::Failed, {}, error};
  return {ConnectResult::Connected, std::move(fd), {}};
}

}  // namespace

ConnectResult ConnectTcp(const std::string& host, std::int32_t port, Clock::time_point deadline,
                         int cancelFd) {
  if (port < 0 || port > 65535) return Fail("port", EINVAL);
  const Resolved resolved = ResolveTcp(host, static_cast<std::uint16_t>(port), deadline);
  if (resolved.timedOut) return {ConnectResult::TimedOut, {}, resolved.status};
  // A lookup that succeeded with no usable address still has to say so.
  ConnectResult last = resolved.status.ok()
                           ? Fail("name lookup", EHOSTUNREACH)
                           : ConnectResult{ConnectResult::Failed, {}, resolved.status};
  for (const Endpoint& e : resolved.endpoints) {
    last = TryEndpoint(e, deadline, cancelFd);
    if (last.outcome != ConnectResult::Failed || last.status.code == ECANCELED) break;
  }
  return last;
}

}  // namespace Tessaran::transport
