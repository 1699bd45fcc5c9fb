/*
 * Ties a descriptor's lifetime to an object, with -1 meaning that nothing is held. Moving empties
 * the source, so two owners never close the same number.
 */
#pragma once

// Owns one file descriptor and closes it once.

#include <utility>

#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::transport {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Hands the descriptor to a new owner.
  int release() noexcept { return std::exchange(fd_, -1); }
  // The old descriptor is closed before the new one is stored, so passing the one already held
  // would keep a closed number.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) platform::CloseDescriptor(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace Tessaran::transport
