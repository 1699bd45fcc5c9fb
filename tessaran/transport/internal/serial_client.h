#pragma once

// One serial line to a controller, for the classic transport: the counterpart of TcpClient,
// with the same stream reads, so the transport's receive side cannot tell the two apart.
//
// Opening is immediate (there is nothing to wait for on a line) and exclusive; the line is
// raw, with the given speed and framing (serial_setup.h). Reads and writes may run on
// different threads, and Close may come from any thread: it wakes a read in progress at once.
// A hang-up (the device went away, or the far end of a pseudo-terminal closed) reads as
// PeerClosed. The descriptor is released with the object, so a thread still inside a read
// never sees it reused.
//
// On Windows the line is a COM port opened for overlapped I/O: a read takes what the driver
// holds, else waits for one byte and for the wake sockets' events at once, so Close and an
// abort still end it at once.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaran/transport/internal/line_stream.h"
#include "tessaran/transport/internal/serial_setup.h"
#include "tessaran/transport/internal/unique_fd.h"
#include "tessaran/transport/internal/wake_event.h"
#include "tessaran/transport/serial_line.h"
#ifdef _WIN32
#include "tessaran/transport/internal/serial_setup_windows.h"
#endif

namespace Tessaran::transport {

class SerialClient final : public StreamClient {
 public:
  // A second attempt, or one on a closed client, fails (with EALREADY, or EBADF).
  SerialStatus Connect(const SerialLineOptions& line);

  // At most buffer.size() bytes; waits up to the read timeout for the first one.
  StreamRead Read(std::span<char> buffer, int abortFd) override;
  std::string TakeWaiting() override;
  // All bytes within the send timeout, or std::system_error; a failed write ends the line.
  void Write(std::string_view bytes) override;

  void Close() noexcept override;

 private:
  // What a read reports before it reads, if anything: the stream closed, the line lost, or the
  // hang-up TakeWaiting met.
  std::optional<StreamRead> Ended() {
    if (closed_.IsSet() || !streamOpen_.load()) return StreamRead{StreamRead::Closed};
    if (!connected_.load()) return StreamRead{StreamRead::NotConnected};
    if (hungUp_.exchange(false)) {
      connected_.store(false);
      return StreamRead{StreamRead::PeerClosed};
    }
    return std::nullopt;
  }

  WakeEvent closed_;
  std::mutex fdMutex_;
#ifdef _WIN32
  std::size_t Await(OVERLAPPED& io, std::chrono::milliseconds timeout, std::span<const int> wake,
                    int& error, std::size_t& wokenBy);
  long ReadWaiting(std::span<char> buffer);
  WinHandle port_;
  WinHandle readDone_;
  WinHandle writeDone_;
#else
  UniqueFd fd_;
#endif
  std::atomic<bool> hungUp_{false};  // met by TakeWaiting, for the next Read to report
};

}  // namespace Tessaran::transport
