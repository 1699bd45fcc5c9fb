#pragma once

// Reads and writes on a non-blocking descriptor that move what can move now and never wait,
// for both stacks: a socket (send and recv, which never raise SIGPIPE) or, on POSIX, a terminal.
// EINTR is retried; "would block" is no error.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace Tessaran::transport {

enum class Medium { Socket, Terminal };

struct MovedNow {
  std::size_t size = 0;  // bytes moved
  int error = 0;         // errno of a failure; 0 when done or when the rest has to wait
  bool ended = false;    // a read met the end: the peer closed, or the terminal hung up
};

// As much of `bytes` as the descriptor takes now.
MovedNow SendNow(int fd, std::string_view bytes, Medium medium);
// One read of what is there now, at most buffer.size() bytes.
MovedNow ReadNow(int fd, std::span<char> buffer, Medium medium);

// Everything waiting now, at most about `max` bytes, so that a peer that never stops sending
// cannot hold the caller; `end` gets the end or failure met after the data.
std::string TakeWaitingNow(int fd, Medium medium, std::size_t max, MovedNow& end);

}  // namespace Tessaran::transport
