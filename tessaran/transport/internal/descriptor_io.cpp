#include "tessaran/transport/internal/descriptor_io.h"

#include <array>
#include <cerrno>

#include "tessaran/util/internal/socket_calls.h"
#ifndef _WIN32
#include <unistd.h>
#endif

namespace Tessaran::transport {
namespace {

// One call each, with its errno (0 after success).
long SendCall(int fd, std::string_view bytes, Medium medium, int& error) {
#ifndef _WIN32
  if (medium == Medium::Terminal) {
    const long n = ::write(fd, bytes.data(), bytes.size());
    error = n < 0 ? errno : 0;
    return n;
  }
#endif
  (void)medium;
  const long n = platform::SendSome(fd, bytes.data(), bytes.size());
  error = n < 0 ? platform::SocketError() : 0;
  return n;
}

long ReadCall(int fd, std::span<char> buffer, Medium medium, int& error) {
#ifndef _WIN32
  if (medium == Medium::Terminal) {
    const long n = ::read(fd, buffer.data(), buffer.size());
    error = n < 0 ? errno : 0;
    return n;
  }
#endif
  (void)medium;
  const long n = platform::ReceiveSome(fd, buffer.data(), buffer.size());
  error = n < 0 ? platform::SocketError() : 0;
  return n;
}

bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

MovedNow SendNow(int fd, std::string_view bytes, Medium medium) {
  MovedNow moved;
  while (moved.size < bytes.size()) {
    int error = 0;
    const long n = SendCall(fd, bytes.substr(moved.size), medium, error);
    if (n > 0) {
      moved.size += static_cast<std::size_t>(n);
    } else if (error == EINTR) {
      continue;
    } else {
      // Nothing taken of a non-empty write is a wire that has gone.
      if (!WouldBlock(error))
        moved.error = n < 0 ? error : (medium == Medium::Socket ? EPIPE : EIO);
      return moved;
    }
  }
  return moved;
}

MovedNow ReadNow(int fd, std::span<char> buffer, Medium medium) {
  for (;;) {
    int error = 0;
    const long n = ReadCall(fd, buffer, medium, error);
    if (n > 0) return {static_cast<std::size_t>(n)};
    if (n == 0) return {0, 0, true};
    if (error == EINTR) continue;
    if (WouldBlock(error)) return {};
    // A terminal that has hung up fails with EIO once its input is gone.
    if (medium == Medium::Terminal && error == EIO) return {0, 0, true};
    return {0, error};
  }
}

std::string TakeWaitingNow(int fd, Medium medium, std::size_t max, MovedNow& end) {
  std::string taken;
  std::array<char, 4096> buffer{};
  end = {};
  while (taken.size() < max) {
    const MovedNow n = ReadNow(fd, buffer, medium);
    if (n.size == 0) {
      end = n;
      break;
    }
    taken.append(buffer.data(), n.size);
  }
  return taken;
}

}  // namespace Tessaran::transport
