#pragma once

// Plain sockets on 127.0.0.1, written as a C programmer would: the machine's own cost of what
// the library does. (The listener that never answers a connect is the tests'.)

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaran_bench {

// Owns a descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() noexcept;

 private:
  int fd_ = -1;
};

// A blocking TCP client: every write and read waits in the kernel, nothing else runs.
class BlockingClient {
 public:
  explicit BlockingClient(std::uint16_t port);  // throws std::system_error
  void Write(std::string_view bytes);
  // Reads until CR LF has come; returns the line with it.
  std::string ReadLine();
  int fd() const { return fd_.get(); }
  std::string Exchange(std::string_view frame) {
    Write(frame);
    return ReadLine();
  }

 private:
  Fd fd_;
  std::string buffer_;
};

// A non-blocking connect to `port` and one poll for its completion bounded by `bound`: the
// machine's own bounded connect wait. Returns whether it connected.
bool PlainBoundedConnect(std::uint16_t port, std::chrono::milliseconds bound);

// Many sessions need many descriptors: the soft limit goes up to the hard one.
void RaiseFileLimit();

}  // namespace tessaran_bench
