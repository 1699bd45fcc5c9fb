#include "tessaran/transport/tcp_connect.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "tessaran/transport/host_resolver.h"

namespace Tessaran::transport {
namespace {

int PendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Commands are a few dozen bytes. Left to itself the kernel grows the send buffer of a
// connection whose peer has stopped reading to megabytes, so that the send timeout would only
// trip after a hundred thousand unread commands, all of them carried out late should the
// controller read again. A fixed buffer lets backpressure set in after a few hundred.
constexpr int kSendBuffer = 16 * 1024;

ConnectResult TryEndpoint(const Endpoint& e, Clock::time_point deadline, int cancelFd) {
  UniqueFd fd(::socket(e.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd) return {ConnectResult::Failed, {}, errno};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&e.address), e.length) == 0) {
    return {ConnectResult::Connected, std::move(fd)};
  }
  if (errno != EINPROGRESS && errno != EINTR) return {ConnectResult::Failed, {}, errno};
  const int wake[] = {cancelFd};
  const WaitResult w = WaitReady(fd.get(), POLLOUT, deadline, wake);
  if (w.kind == WaitResult::TimedOut) return {ConnectResult::TimedOut, {}};
  if (w.kind == WaitResult::Woken) return {ConnectResult::Failed, {}, ECANCELED};
  const int error = PendingError(fd.get());
  if (error != 0) return {ConnectResult::Failed, {}, error};
  return {ConnectResult::Connected, std::move(fd)};
}

}  // namespace

ConnectResult ConnectTcp(const std::string& host, std::int32_t port, Clock::time_point deadline,
                         int cancelFd) {
  if (port < 0 || port > 65535) return {ConnectResult::Failed, {}, EINVAL};
  const Resolved resolved = ResolveTcp(host, static_cast<std::uint16_t>(port), deadline);
  if (resolved.timedOut) return {ConnectResult::TimedOut, {}};
  ConnectResult last{ConnectResult::Failed, {}, EHOSTUNREACH};
  for (const Endpoint& e : resolved.endpoints) {
    last = TryEndpoint(e, deadline, cancelFd);
    if (last.outcome != ConnectResult::Failed || last.error == ECANCELED) break;
  }
  return last;
}

}  // namespace Tessaran::transport
