#include "tessaran/transport/internal/poll_wait.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {
namespace {

int RemainingMs(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Round up so the wait never ends before the deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  constexpr decltype(ms) kHour = 60LL * 60 * 1000;  // poll takes an int; waits are far shorter
  return static_cast<int>(std::min(ms, kHour));
}

}  // namespace

WaitResult WaitReady(int fd, short events, Clock::time_point deadline,
                     std::span<const int> wakeFds) {
  // On the stack: every read waits here first, and a flood makes many reads.
  std::array<platform::PollEntry, kMaxWakeFds + 1> fds{};
  if (wakeFds.size() > kMaxWakeFds) throw std::invalid_argument("WaitReady: too many wake fds");
  const std::size_t count = wakeFds.size() + 1;
  for (std::size_t i = 0; i < wakeFds.size(); ++i) fds[i] = {wakeFds[i], POLLIN, 0};
  fds[wakeFds.size()] = {fd, events, 0};
  for (;;) {
    for (auto& p : fds) p.revents = 0;
    const int n = platform::Poll(fds.data(), count, RemainingMs(deadline));
    if (n < 0) {
      const int error = platform::SocketError();
      if (error == EINTR) continue;
      throw std::system_error(error, std::system_category(), "poll");
    }
    for (std::size_t i = 0; i < wakeFds.size(); ++i) {
      if (fds[i].revents != 0) return {WaitResult::Woken, i};
    }
    if (fds[wakeFds.size()].revents != 0) return {WaitResult::Ready};
    if (Clock::now() >= deadline) return {WaitResult::TimedOut};
  }
}

}  // namespace Tessaran::transport
