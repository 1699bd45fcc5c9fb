#include "tessaran/transport/internal/serial_client.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {
namespace {

// No timeouts of the driver's: a read waits until it has all the bytes it asked for. Read asks
// for one and waits for it on our own deadline; what has come besides is taken at once, as it
// is there already.
// The bytes the driver holds; -1 when the port has failed (its device went away).
long Waiting(HANDLE port) {
  COMSTAT status{};
  DWORD errors = 0;
  if (::ClearCommError(port, &errors, &status) == 0) return -1;
  return static_cast<long>(status.cbInQue);
}

WinHandle ManualEvent() {
  return WinHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// The wake sockets' readability as events WaitForMultipleObjects can take, for one wait.
class WakeEvents {
 public:
  explicit WakeEvents(std::span<const int> fds) : fds_(fds) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      events_[i] = ::WSACreateEvent();
      // Already readable sets the event at once.
      ::WSAEventSelect(static_cast<SOCKET>(fds[i]), events_[i], FD_READ);
    }
  }
  ~WakeEvents() {
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      ::WSAEventSelect(static_cast<SOCKET>(fds_[i]), nullptr, 0);
      ::WSACloseEvent(events_[i]);
      // WSAEventSelect left the socket non-blocking, which it was anyway.
    }
  }
  WakeEvents(const WakeEvents&) = delete;
  WakeEvents& operator=(const WakeEvents&) = delete;

  [[nodiscard]] const HANDLE* data() const { return events_.data(); }

 private:
  std::span<const int> fds_;
  std::array<HANDLE, 2> events_{};
};

}  // namespace

SerialStatus SerialClient::Connect(const SerialLineOptions& line) {
  if (attempted_.exchange(true)) return SerialStatus::FromErrno("open", EALREADY);
  if (closed_.IsSet()) return SerialStatus::FromErrno("open", EBADF);
  SerialStatus status;
  WinHandle port = OpenComPort(line, status);
  if (!port) return status;
  WinHandle readDone = ManualEvent();
  WinHandle writeDone = ManualEvent();
  if (!readDone || !writeDone) return SerialStatus::FromErrno("CreateEvent", ENOMEM);
  std::lock_guard lock(fdMutex_);
  if (closed_.IsSet()) return SerialStatus::FromErrno("open", EBADF);
  port_ = std::move(port);
  readDone_ = std::move(readDone);
  writeDone_ = std::move(writeDone);
  connected_.store(true);
  return SerialStatus::Ok();
}

// Waits for the overlapped `io` until `timeout` or a wake socket; an unfinished one is cancelled.
// Returns the bytes it moved; `error` is 0, ETIMEDOUT, ECANCELED (woken) or the failure.
std::size_t SerialClient::Await(OVERLAPPED& io, std::chrono::milliseconds timeout,
                                std::span<const int> wake, int& error, std::size_t& wokenBy) {
  const WakeEvents wakes(wake);
  std::array<HANDLE, 3> handles{};
  std::copy_n(wakes.data(), wake.size(), handles.begin());
  handles[wake.size()] = io.hEvent;
  const DWORD ms = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, MAXDWORD - 1));
  const DWORD which =
      ::WaitForMultipleObjects(static_cast<DWORD>(wake.size() + 1), handles.data(), FALSE, ms);
  error = 0;
  if (which != WAIT_OBJECT_0 + wake.size()) {
    ::CancelIoEx(port_.get(), &io);
    error = which == WAIT_TIMEOUT ? ETIMEDOUT : ECANCELED;
    wokenBy = which - WAIT_OBJECT_0;
  }
  DWORD moved = 0;
  if (::GetOverlappedResult(port_.get(), &io, &moved, TRUE) == 0 && error == 0) {
    error = ComErrno(::GetLastError());
  }
  // A cancel that came too late leaves the bytes moved: they count, the wake-up waits.
  if (moved > 0 && error != 0 && error != EIO) error = 0;
  return moved;
}

// What the driver holds, at most buffer.size() bytes, without waiting; -1 when the port failed.
long SerialClient::ReadWaiting(std::span<char> buffer) {
  const long waiting = Waiting(port_.get());
  if (waiting <= 0) return waiting;
  OVERLAPPED io{};
  io.hEvent = readDone_.get();
  ::ResetEvent(io.hEvent);
  const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), waiting));
  DWORD got = 0;
  if (::ReadFile(port_.get(), buffer.data(), size, nullptr, &io) == 0 &&
      ::GetLastError() != ERROR_IO_PENDING) {
    return -1;
  }
  if (::GetOverlappedResult(port_.get(), &io, &got, TRUE) == 0) return -1;
  return static_cast<long>(got);
}

StreamRead SerialClient::Read(std::span<char> buffer, int abortFd) {
  if (const auto ended = Ended()) return *ended;
  const int wake[] = {abortFd, closed_.fd()};
  const long waiting = ReadWaiting(buffer);
  if (waiting > 0) return {StreamRead::Data, static_cast<std::size_t>(waiting)};
  if (waiting == 0) {
    OVERLAPPED io{};
    io.hEvent = readDone_.get();
    ::ResetEvent(io.hEvent);
    if (::ReadFile(port_.get(), buffer.data(), 1, nullptr, &io) != 0 ||
        ::GetLastError() == ERROR_IO_PENDING) {
      int error = 0;
      std::size_t wokenBy = 0;
      const std::size_t n = Await(io, ReadTimeout(), wake, error, wokenBy);
      if (n > 0) {
        const long more = ReadWaiting(buffer.subspan(1));
        return {StreamRead::Data, n + static_cast<std::size_t>(std::max(more, 0L))};
      }
      if (error == ETIMEDOUT) return {StreamRead::Failed, 0, ETIMEDOUT};
      if (error == ECANCELED) return {wokenBy == 0 ? StreamRead::Aborted : StreamRead::Closed};
    }
  }
  // A port whose device went away fails: the Windows form of a hang-up.
  connected_.store(false);
  return {StreamRead::PeerClosed};
}

std::string SerialClient::TakeWaiting() {
  std::string taken;
  if (!streamOpen_.load() || !connected_.load() || hungUp_.load()) return taken;
  std::array<char, 4096> buffer{};
  // Bounded, so that a line that never stops sending cannot hold the caller here.
  while (taken.size() < kMaxTaken) {
    const long n = ReadWaiting(buffer);
    if (n < 0) hungUp_.store(true);
    if (n <= 0) break;
    taken.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return taken;
}

void SerialClient::Write(std::string_view bytes) {
  OVERLAPPED io{};
  io.hEvent = writeDone_.get();
  ::ResetEvent(io.hEvent);
  int error = 0;
  if (::WriteFile(port_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &io) == 0 &&
      ::GetLastError() != ERROR_IO_PENDING) {
    error = ComErrno(::GetLastError());
  } else {
    std::size_t unused = 0;
    const std::size_t n = Await(io, SendTimeout(), {}, error, unused);
    if (error == 0 && n < bytes.size()) error = ETIMEDOUT;
  }
  if (error == 0) return;
  connected_.store(false);
  throw std::system_error(error, std::system_category(), "write");
}

void SerialClient::Close() noexcept {
  std::lock_guard lock(fdMutex_);
  connected_.store(false);
  streamOpen_.store(false);
  closed_.Set();
}

}  // namespace Tessaran::transport
