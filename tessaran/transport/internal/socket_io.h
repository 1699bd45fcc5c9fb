#pragma once

// Reads and writes on a connected non-blocking socket, each bounded in time. A read can be ended
// at once through wake descriptors; every write passes MSG_NOSIGNAL, so a closed peer gives an
// error instead of SIGPIPE.

#include <chrono>
#include <span>
#include <string_view>

namespace Tessaran::transport {

struct ReadResult {
  enum Status { Data, PeerClosed, Failed, TimedOut, Woken } status;
  std::size_t size = 0;     // bytes read, for Data
  int error = 0;            // for Failed (errno) and TimedOut (ETIMEDOUT)
  std::size_t wokenBy = 0;  // index into the wake descriptors, for Woken
};

// Waits up to `timeout` for data, then reads at most buffer.size() bytes.
ReadResult ReadSome(int fd, std::span<char> buffer, std::chrono::milliseconds timeout,
                    std::span<const int> wakeFds);

// Hands all of `bytes` to the socket within `timeout`; throws std::system_error otherwise.
void WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout);

}  // namespace Tessaran::transport
