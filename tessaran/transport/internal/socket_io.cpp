/*
 * Moves bytes over a non-blocking descriptor, with one deadline per call. ReadSome waits and then
 * reads; WriteAll sends first and waits only while bytes are left over. ToStreamRead translates a
 * ReadResult for a stream and clears its connected flag when the connection is over.
 */
#include "tessaran/transport/internal/socket_io.h"

#include <cerrno>
#include <system_error>

#include "tessaran/transport/internal/poll_wait.h"
#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {

ReadResult ReadSome(int fd, std::span<char> buffer, std::chrono::milliseconds timeout,
                    std::span<const int> wakeFds, Medium medium) {
  // Fixed once, so repeated waits do not extend it: with a 1000 ms timeout, a wakeup without data
  // at 400 ms leaves 600 ms.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const WaitResult w = WaitReady(fd, POLLIN, deadline, wakeFds);
    if (w.kind == WaitResult::TimedOut) return {ReadResult::TimedOut, 0, ETIMEDOUT};
    if (w.kind == WaitResult::Woken) return {ReadResult::Woken, 0, 0, w.wokenBy};
    const MovedNow n = ReadNow(fd, buffer, medium);
    if (n.size > 0) return {ReadResult::Data, n.size};
    if (n.ended) return {ReadResult::PeerClosed};
    // With no data, end or error the descriptor was not really ready, so the loop waits again.
    if (n.error != 0) return {ReadResult::Failed, 0, n.error};
  }
}

StreamRead ToStreamRead(const ReadResult& r, std::atomic<bool>& connected, bool endDisconnects) {
  switch (r.status) {
    case ReadResult::Data:
      return {StreamRead::Data, r.size};
    case ReadResult::PeerClosed:
      if (endDisconnects) connected.store(false);
      return {StreamRead::PeerClosed};
    case ReadResult::TimedOut:
      // A timeout leaves `connected` set, so a later read can still succeed.
      return {StreamRead::Failed, 0, r.error};
    case ReadResult::Failed:
      connected.store(false);
      return {StreamRead::Failed, 0, r.error};
    case ReadResult::Woken:
      break;
  }
  return {r.wokenBy == 0 ? StreamRead::Aborted : StreamRead::Closed};
}

void WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout, Medium medium) {
  const char* where = medium == Medium::Socket ? "send" : "write";
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const MovedNow n = SendNow(fd, bytes, medium);
    // Keeps just the unsent tail: if 60 of 100 bytes go out, the next round sends the other 40.
    bytes.remove_prefix(n.size);
    if (n.error != 0) throw std::system_error(n.error, std::system_category(), where);
    if (bytes.empty()) return;
    if (WaitReady(fd, POLLOUT, deadline, {}).kind == WaitResult::TimedOut) {
      throw std::system_error(ETIMEDOUT, std::system_category(), where);
    }
  }
}

}  // namespace Tessaran::transport
