#pragma once

// Reads and writes on a connected non-blocking socket, or on POSIX a terminal, each bounded in
// time, for the classic transports. A read can be ended at once through wake descriptors; a
// socket write passes MSG_NOSIGNAL, so a closed peer gives an error instead of SIGPIPE.

#include <atomic>
#include <chrono>
#include <span>
#include <string_view>

#include "tessaran/transport/internal/descriptor_io.h"
#include "tessaran/transport/internal/line_stream.h"

namespace Tessaran::transport {

struct ReadResult {
  enum Status { Data, PeerClosed, Failed, TimedOut, Woken } status;
  std::size_t size = 0;     // bytes read, for Data
  int error = 0;            // for Failed (errno) and TimedOut (ETIMEDOUT)
  std::size_t wokenBy = 0;  // index into the wake descriptors, for Woken
};

// Waits up to `timeout` for data, then reads at most buffer.size() bytes. A terminal that hung
// up reads as PeerClosed.
ReadResult ReadSome(int fd, std::span<char> buffer, std::chrono::milliseconds timeout,
                    std::span<const int> wakeFds, Medium medium = Medium::Socket);

// What a classic stream's read (wake descriptors: abort first, then close) gives for `r`.
// `connected` goes false when the read failed, and when the peer's end also ends the connection
// (`endDisconnects`: a hung-up line cannot come back).
StreamRead ToStreamRead(const ReadResult& r, std::atomic<bool>& connected, bool endDisconnects);

// Hands all of `bytes` to the descriptor within `timeout`; throws std::system_error otherwise
// ("send" for a socket, "write" for a terminal).
void WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout,
              Medium medium = Medium::Socket);

}  // namespace Tessaran::transport
