#pragma once

// Loopback listeners for fault tests, and a peer that never stops sending.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "support/fake_controller.h"

namespace tessaran_test {

// A listening socket on 127.0.0.1 with an ephemeral port; `receiveBuffer` > 0 sets SO_RCVBUF.
Fd LoopbackListener(int receiveBuffer, int backlog);

// Accepts one connection and writes `block` at it as fast as it is taken, until destroyed.
class FloodPeer {
 public:
  explicit FloodPeer(std::string block = std::string(64 * 1024, 'x'));
  ~FloodPeer();
  FloodPeer(const FloodPeer&) = delete;
  FloodPeer& operator=(const FloodPeer&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t Written() const { return written_.load(); }

 private:
  bool Wait(int fd, short events) const;
  void Run();

  std::string block_;
  Fd listen_;
  Fd stop_;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> written_{0};
  std::thread thread_;
};

}  // namespace tessaran_test
