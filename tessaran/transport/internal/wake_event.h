#pragma once

// A manual-reset event that poll() can wait on: once set it stays readable. It is how an abort
// or a close reaches a thread that is blocked waiting for a socket.

#include "tessaran/transport/internal/unique_fd.h"

namespace Tessaran::transport {

class WakeEvent {
 public:
  WakeEvent();  // throws std::system_error when no descriptor is left
  void Set() noexcept;
  // Back to unset, for an owner that reuses the event and knows nobody waits on it meanwhile.
  void Reset() noexcept;
  [[nodiscard]] bool IsSet() const noexcept;
  [[nodiscard]] int fd() const noexcept { return fd_.get(); }

 private:
  UniqueFd fd_;
};

}  // namespace Tessaran::transport
