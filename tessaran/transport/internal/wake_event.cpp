#include "tessaran/transport/internal/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace Tessaran::transport {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) throw std::system_error(errno, std::system_category(), "eventfd");
}

void WakeEvent::Set() noexcept {
  const std::uint64_t one = 1;
  // Only a counter overflow can fail, and the event is set then anyway.
  [[maybe_unused]] const auto n = ::write(fd_.get(), &one, sizeof one);
}

void WakeEvent::Reset() noexcept {
  std::uint64_t count = 0;
  // Non-blocking: an unset event has nothing to read, which is fine.
  [[maybe_unused]] const auto n = ::read(fd_.get(), &count, sizeof count);
}

bool WakeEvent::IsSet() const noexcept {
  pollfd p{fd_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

}  // namespace Tessaran::transport
