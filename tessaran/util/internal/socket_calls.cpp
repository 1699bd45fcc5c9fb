/*
 * Wraps the POSIX socket calls for the byte layer, in most cases one system call per function. A
 * failing call leaves its cause in errno, which SocketError() hands out, while ConnectSocket
 * returns the code itself. Sockets are made non-blocking as they are created or accepted.
 */
#include "tessaran/util/internal/socket_calls.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace Tessaran::platform {

// PollEntry has pollfd's layout here, so the array goes to poll() as it is.
static_assert(sizeof(PollEntry) == sizeof(pollfd) && offsetof(pollfd, revents) == 6);

int Poll(PollEntry* entries, std::size_t count, int timeoutMs) {
  return ::poll(reinterpret_cast<pollfd*>(entries), count, timeoutMs);
}

int SocketError() {
  // Read this straight after the failing call, since a later one may overwrite errno.
  return errno;
}

int ConnectSocket(int fd, const sockaddr* address, socklen_t length) {
  return ::connect(fd, address, length) == 0 ? 0 : errno;
}

int OpenStreamSocket(int family) {
  // Both flags are part of the creating call, so no other thread can start a program between
  // creation and marking.
  return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

int AcceptSocket(int listening, sockaddr* peer, socklen_t* length) {
  return ::accept4(listening, peer, length, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

long SendSome(int fd, const char* data, std::size_t size) {
  // With MSG_NOSIGNAL a closed peer shows up as EPIPE instead of a signal that ends the process.
  return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long ReceiveSome(int fd, char* data, std::size_t size) {
  return ::recv(fd, data, size, MSG_DONTWAIT);
}

void ShutdownSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
}

void CloseDescriptor(int fd) {
  ::close(fd);
}

int PendingSocketError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so a second call would report 0.
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : -1;
}

void TuneKeepalive(int fd, int idleS, int intervalS, int probes) {
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, idleS);
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, intervalS);
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, probes);
}

void BoundUnacknowledged(int fd, unsigned ms) {
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
}

void AllowAddressReuse(int fd) {
  SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool BindAndListen(int fd, const sockaddr* address, socklen_t length) {
  return ::bind(fd, address, length) == 0 && ::listen(fd, 64) == 0;
}

bool LocalAddress(int fd, sockaddr* address, socklen_t* length) {
  return ::getsockname(fd, address, length) == 0;
}

bool SetIntOption(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace Tessaran::platform
