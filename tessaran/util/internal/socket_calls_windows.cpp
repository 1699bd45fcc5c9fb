/*
 * Gives the byte layer the same socket calls over Winsock, with POSIX behaviour where the two
 * differ. Descriptors travel as ints and become SOCKETs only at the Winsock call, and Winsock's
 * codes are turned into errno values on the way back. New and accepted sockets both pass through
 * SetUp, which makes them non-blocking; sending and receiving rely on that, as they pass no flag
 * of their own.
 */
#include "tessaran/util/internal/socket_calls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include <mstcpip.h>

namespace Tessaran::platform {
namespace {

// Every negative descriptor becomes INVALID_SOCKET, so Winsock refuses it instead of seeing a
// sign-extended handle.
SOCKET Native(int fd) {
  return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

int FromNative(SOCKET s) {
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

// Winsock's codes for what the callers tell apart; the rest keep their own number.
int ToErrno(int wsa) {
  static constexpr std::array<std::pair<int, int>, 16> kCodes{{
      {WSAEWOULDBLOCK, EWOULDBLOCK},
      {WSAEINPROGRESS, EINPROGRESS},
      {WSAEINTR, EINTR},
      {WSAECONNREFUSED, ECONNREFUSED},
      {WSAECONNRESET, ECONNRESET},
      {WSAECONNABORTED, ECONNABORTED},
      {WSAETIMEDOUT, ETIMEDOUT},
      {WSAEHOSTUNREACH, EHOSTUNREACH},
      {WSAENETUNREACH, ENETUNREACH},
      {WSAEADDRINUSE, EADDRINUSE},
      {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
      {WSAEMFILE, EMFILE},
      {WSAENOTCONN, ENOTCONN},
      {WSAESHUTDOWN, EPIPE},
      {WSAENOTSOCK, EBADF},
      {WSAEINVAL, EINVAL},
  }};
  const auto* found = std::find_if(kCodes.begin(), kCodes.end(),
                                   [wsa](const auto& code) { return code.first == wsa; });
  // An unlisted code passes through unchanged, so it still names its cause in the system
  // category's messages.
  return found != kCodes.end() ? found->second : wsa;
}

int SetUp(SOCKET s) {
  // Passes a failed creation or accept straight on, so Winsock's last error is still there for
  // SocketError().
  if (s == INVALID_SOCKET) return -1;
  u_long nonBlocking = 1;
  // Not inherited by programs started later: made so (WSA_FLAG_NO_HANDLE_INHERIT), or accepted
  // from a listener made so.
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(s);
    return -1;
  }
  return FromNative(s);
}

}  // namespace

// Negative descriptors are skipped, as poll() does; WSAPoll would refuse them.
int Poll(PollEntry* entries, std::size_t count, int timeoutMs) {
  // The valid entries are packed together and `where` remembers their origin. Descriptors 7, -1, 9
  // give active entries for 7 and 9 with `where` 0, 2, so the second result goes back to
  // entries[2].
  std::vector<WSAPOLLFD> active;
  std::vector<std::size_t> where;
  for (std::size_t i = 0; i < count; ++i) {
    // Cleared for skipped entries too, so no result of an earlier call survives.
    entries[i].revents = 0;
    if (entries[i].fd < 0) continue;
    active.push_back({Native(entries[i].fd), entries[i].events, 0});
    where.push_back(i);
  }
  // WSAPoll also refuses an empty array; a plain sleep waits as poll() would.
  if (active.empty()) {
    ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int n = ::WSAPoll(active.data(), static_cast<ULONG>(active.size()), timeoutMs);
  // On a timeout or failure nothing is copied and the zeros set above stand.
  for (std::size_t i = 0; n > 0 && i < active.size(); ++i) {
    entries[where[i]].revents = active[i].revents;
  }
  return n;
}

int SocketError() {
  return ToErrno(::WSAGetLastError());
}

// Winsock ends a non-blocking connect with WSAEWOULDBLOCK where POSIX says EINPROGRESS.
int ConnectSocket(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(Native(fd), address, length) == 0) return 0;
  const int wsa = ::WSAGetLastError();
  return wsa == WSAEWOULDBLOCK ? EINPROGRESS : ToErrno(wsa);
}

int OpenStreamSocket(int family) {
  return SetUp(::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

int AcceptSocket(int listening, sockaddr* peer, socklen_t* length) {
  return SetUp(::accept(Native(listening), peer, length));
}

long SendSome(int fd, const char* data, std::size_t size) {
  // Winsock takes an int length, so a larger size is cut to 1 GiB; the caller sees a short count
  // and sends the rest later.
  return ::send(Native(fd), data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
}

long ReceiveSome(int fd, char* data, std::size_t size) {
  return ::recv(Native(fd), data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
}

void ShutdownSocket(int fd) {
  ::shutdown(Native(fd), SD_BOTH);
}

void CloseDescriptor(int fd) {
  ::closesocket(Native(fd));
}

int PendingSocketError(int fd) {
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(Native(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
      0) {
    return -1;
  }
  // SO_ERROR holds a Winsock code here, so it needs the same mapping as a direct failure.
  return error == 0 ? 0 : ToErrno(error);
}

void TuneKeepalive(int fd, int idleS, int intervalS, int /*probes*/) {
  // Winsock wants milliseconds, so 30 seconds becomes 30000; the leading 1 switches keepalive on.
  tcp_keepalive values{1, static_cast<ULONG>(idleS) * 1000, static_cast<ULONG>(intervalS) * 1000};
  DWORD returned = 0;
  ::WSAIoctl(Native(fd), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
}

// ws2ipdef.h's TCP_MAXRT, which MinGW's headers lack.
constexpr int kTcpMaxRetransmitSeconds = 5;

void BoundUnacknowledged(int fd, unsigned ms) {
  // Adding 999 rounds up: 1500 ms gives 2 seconds, and 1 ms gives 1 rather than 0.
  SetIntOption(fd, IPPROTO_TCP, kTcpMaxRetransmitSeconds, static_cast<int>((ms + 999) / 1000));
}

void AllowAddressReuse(int /*fd*/) {}

bool BindAndListen(int fd, const sockaddr* address, socklen_t length) {
  return ::bind(Native(fd), address, length) == 0 && ::listen(Native(fd), 64) == 0;
}

bool LocalAddress(int fd, sockaddr* address, socklen_t* length) {
  return ::getsockname(Native(fd), address, length) == 0;
}

bool SetIntOption(int fd, int level, int name, int value) {
  return ::setsockopt(Native(fd), level, name, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

}  // namespace Tessaran::platform
