/*
 * Moves the bytes a descriptor takes or gives right now and sorts each outcome into a count, an
 * end of input or an error code. Call picks the socket or the plain descriptor functions by
 * medium; SendNow and ReadNow interpret its result, and TakeWaitingNow repeats ReadNow. An
 * interrupted call is repeated, while one that would block stops without an error.
 */
#include "tessaran/transport/internal/descriptor_io.h"

#include <array>
#include <cerrno>

#include "tessaran/util/internal/socket_calls.h"
#ifndef _WIN32
#include <unistd.h>
#endif

namespace Tessaran::transport {
namespace {

// One send (of `out`) or read (into `in`), with its errno (0 after success).
long Call(int fd, const char* out, char* in, std::size_t size, Medium medium, int& error) {
  const bool socket = medium == Medium::Socket;
  long n = -1;
  if (socket) {
    n = out != nullptr ? platform::SendSome(fd, out, size) : platform::ReceiveSome(fd, in, size);
  }
#ifndef _WIN32
  if (!socket) n = out != nullptr ? ::write(fd, out, size) : ::read(fd, in, size);
#endif
  error = n >= 0 ? 0 : (socket ? platform::SocketError() : errno);
  return n;
}

bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

MovedNow SendNow(int fd, std::string_view bytes, Medium medium) {
  MovedNow moved;
  // A partial write goes on with the rest: if 6 of 10 bytes are taken, the next call offers 4.
  // Should that one block, the result is size 6 with no error set here.
  while (moved.size < bytes.size()) {
    int error = 0;
    const std::string_view rest = bytes.substr(moved.size);
    const long n = Call(fd, rest.data(), nullptr, rest.size(), medium, error);
    if (n > 0) {
      moved.size += static_cast<std::size_t>(n);
      continue;
    }
    if (error == EINTR) continue;
    // Nothing taken of a non-empty write is a wire that has gone.
    if (n == 0) moved.error = medium == Medium::Socket ? EPIPE : EIO;
    if (n < 0 && !WouldBlock(error)) moved.error = error;
    return moved;
  }
  return moved;
}

MovedNow ReadNow(int fd, std::span<char> buffer, Medium medium) {
  for (;;) {
    int error = 0;
    const long n = Call(fd, nullptr, buffer.data(), buffer.size(), medium, error);
    if (n > 0) return {static_cast<std::size_t>(n)};
    // A zero count means end of input, so the buffer must not be empty.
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
  // The bound is checked before a read, not within it, so the result can exceed max by up to 4095
  // bytes. Stopping here leaves end at its default.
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
