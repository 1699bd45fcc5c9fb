/*
 * Accepts one client on its own thread and sends it the same block over and over. Run goes through
 * Wait before accepting and before each send, so the destructor can end it by signalling stop_ and
 * then join.
 */
#include "support/flood_peer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tessaran_test {

Fd LoopbackListener(int receiveBuffer, int backlog) {
  Fd fd = LoopbackSocket(receiveBuffer);
  Listen(fd, backlog);
  return fd;
}

FloodPeer::FloodPeer(std::string block)
    : block_(std::move(block)),
      listen_(LoopbackListener(0, 4)),
      stop_(::eventfd(0, EFD_CLOEXEC)),
      port_(PortOf(listen_)) {
  thread_ = std::thread(&FloodPeer::Run, this);
}

FloodPeer::~FloodPeer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

// Waits for `events` on `fd` or the stop event; false once stopped.
bool FloodPeer::Wait(int fd, short events) const {
  pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {fd, events, 0}};
  // Nothing reads the stop event, so it stays readable once set.
  return ::poll(fds, 2, -1) > 0 && fds[0].revents == 0;
}

void FloodPeer::Run() {
  if (!Wait(listen_.get(), POLLIN)) return;
  // Nonblocking, so a full send buffer gives EAGAIN and the thread returns to Wait, where a stop
  // can reach it.
  const Fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  while (Wait(conn.get(), POLLOUT)) {
    const auto n = ::send(conn.get(), block_.data(), block_.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    // Counts bytes the kernel accepted, which the client may not have read yet.
    if (n > 0) written_ += static_cast<std::size_t>(n);
  }
}

}  // namespace tessaran_test
