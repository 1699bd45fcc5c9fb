#include "tessaran/transport/internal/wake_event.h"

#include <cerrno>
#include <system_error>

#include "tessaran/util/internal/socket_calls.h"

// Winsock can wait on sockets only, so the event is a UDP socket bound to the loopback address
// and connected to itself: setting it sends one datagram, which keeps it readable until Reset
// takes it back. Nothing outside the process can reach it: it only accepts its own datagrams.

namespace Tessaran::transport {
namespace {

[[noreturn]] void Fail(const char* where) {
  throw std::system_error(platform::SocketError(), std::system_category(), where);
}

UniqueFd OpenSelfConnected() {
  UniqueFd fd(static_cast<int>(
      ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!fd) Fail("wake socket");
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  const auto* address = reinterpret_cast<sockaddr*>(&self);
  if (::bind(static_cast<SOCKET>(fd.get()), address, length) != 0) Fail("wake socket bind");
  if (::getsockname(static_cast<SOCKET>(fd.get()), reinterpret_cast<sockaddr*>(&self), &length) !=
      0) {
    Fail("wake socket name");
  }
  if (::connect(static_cast<SOCKET>(fd.get()), address, length) != 0) Fail("wake socket connect");
  u_long nonBlocking = 1;
  if (::ioctlsocket(static_cast<SOCKET>(fd.get()), FIONBIO, &nonBlocking) != 0) {
    Fail("wake socket mode");
  }
  return fd;
}

}  // namespace

WakeEvent::WakeEvent() : fd_(OpenSelfConnected()) {}

void WakeEvent::Set() noexcept {
  // One datagram is enough; a second Set before a Reset adds one more, which Reset also drains.
  const char one = 1;
  [[maybe_unused]] const long n = platform::SendSome(fd_.get(), &one, 1);
}

void WakeEvent::Reset() noexcept {
  char buffer[16];
  while (platform::ReceiveSome(fd_.get(), buffer, sizeof buffer) > 0) {
  }
}

bool WakeEvent::IsSet() const noexcept {
  platform::PollEntry p{fd_.get(), POLLIN, 0};
  return platform::Poll(&p, 1, 0) == 1;
}

}  // namespace Tessaran::transport
