/*
 * Resolves a host and connects to one of its addresses, with one deadline shared by the lookup and
 * the attempts. ConnectTcp walks the endpoints in order and keeps the latest result. TryEndpoint
 * gives each its own socket, sets the options, starts the connect and waits for it or for the
 * cancel event. A failed attempt closes its socket through UniqueFd; a connected one moves out in
 * the result.
 */
#include "tessaran/transport/internal/tcp_connect.h"

#include <cerrno>

#include "tessaran/transport/internal/host_resolver.h"
#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {
namespace {

using platform::Status;

// Writability tells that the connect has ended, not how. The socket's pending error decides: 0
// gives an ok status, and a negative return means the query itself failed.
Status PendingError(int fd) {
  const int error = platform::PendingSocketError(fd);
  if (error < 0) return Status::FromErrno("getsockopt", platform::SocketError());
  return Status::FromErrno("connect", error);
}

ConnectResult Fail(const char* where, int code) {
  return {ConnectResult::Failed, {}, Status::FromErrno(where, code)};
}

ConnectResult TryEndpoint(const Endpoint& e, Clock::time_point deadline, int cancelFd,
                          const TcpOptions& options) {
  UniqueFd fd(platform::OpenStreamSocket(e.family));
  if (!fd) return Fail("socket", platform::SocketError());
  ApplyTcpOptions(fd.get(), options);
  const int started =
      platform::ConnectSocket(fd.get(), reinterpret_cast<const sockaddr*>(&e.address), e.length);
  if (started == 0) return {ConnectResult::Connected, std::move(fd), {}};
  // A connect interrupted by a signal carries on in the background, so EINTR is waited out just
  // like EINPROGRESS.
  if (started != EINPROGRESS && started != EINTR) return Fail("connect", started);
  const int wake[] = {cancelFd};
  const WaitResult w = WaitReady(fd.get(), POLLOUT, deadline, wake);
  if (w.kind == WaitResult::TimedOut) {
    return {ConnectResult::TimedOut, {}, Status::FromErrno("connect", ETIMEDOUT)};
  }
  // ConnectTcp looks for this code to stop instead of trying the next address.
  if (w.kind == WaitResult::Woken) return Fail("connect", ECANCELED);
  Status error = PendingError(fd.get());
  if (!error.ok()) return {ConnectResult::Failed, {}, error};
  return {ConnectResult::Connected, std::move(fd), {}};
}

}  // namespace

void ApplyTcpOptions(int fd, const TcpOptions& options) {
  if (options.sendBuffer > 0) platform::SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, options.sendBuffer);
  if (options.noDelay) platform::SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  // An absent value keeps the system's setting, while a present one with `enabled` false turns
  // keepalive off.
  if (!options.keepalive) return;
  const TcpOptions::Keepalive& k = *options.keepalive;
  platform::SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, k.enabled ? 1 : 0);
  if (k.enabled) platform::TuneKeepalive(fd, k.idleS, k.intervalS, k.probes);
}

ConnectResult ConnectTcp(const std::string& host, std::int32_t port, Clock::time_point deadline,
                         int cancelFd, const TcpOptions& options) {
  // Must come before the cast below, which would turn 65536 into port 0.
  if (port < 0 || port > 65535) return Fail("port", EINVAL);
  const Resolved resolved = ResolveTcp(host, static_cast<std::uint16_t>(port), deadline);
  if (resolved.timedOut) return {ConnectResult::TimedOut, {}, resolved.status};
  // A lookup that succeeded with no usable address still has to say so.
  ConnectResult last = resolved.status.ok()
                           ? Fail("name lookup", EHOSTUNREACH)
                           : ConnectResult{ConnectResult::Failed, {}, resolved.status};
  for (const Endpoint& e : resolved.endpoints) {
    last = TryEndpoint(e, deadline, cancelFd, options);
    // Only a plain failure moves on: if the first address refuses and the second accepts, the
    // result is Connected. If every address fails, the last one's error is returned.
    if (last.outcome != ConnectResult::Failed || last.status.code == ECANCELED) break;
  }
  return last;
}

}  // namespace Tessaran::transport
