#pragma once

// A Link over one TCP connection: a numeric address or "localhost", a connect bounded by its
// timeout, TCP_NODELAY, keepalive as configured (the byte layer's socket options), and writes
// that cannot raise SIGPIPE (its descriptor sends).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tessaran/controller/controller.h"
#include "tessaran/controller/internal/asio.h"
#include "tessaran/controller/internal/link.h"

namespace Tessaran::controller_internal {

struct TcpTarget {
  std::string host;
  uint16_t port = 0;
  std::chrono::milliseconds connectTimeout{3000};
  KeepaliveOptions keepalive;
  std::chrono::milliseconds replyBound{0};  // the reply timeouts of one command (dead_peer.h)
};

// The address of `host` when it is numeric or "localhost"; nothing else is looked up.
std::optional<asio::ip::address> NumericAddress(const std::string& host);

class TcpLink final : public Link {
 public:
  TcpLink(const Strand& strand, TcpTarget target);
  ~TcpLink() override;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  void Open(Handler done) override;
  void WaitReadable(ReadyCall ready) override;
  std::size_t ReadSome(std::span<char> buffer, std::error_code& error) override;
  void Close() override;
  [[nodiscard]] bool IsOpen() const override { return detached_ || socket_.is_open(); }
  [[nodiscard]] int Descriptor() override {
    if (detached_) return fd_;
    return socket_.is_open() ? static_cast<int>(socket_.native_handle()) : -1;
  }
  void Detach() override;

 private:
  void Configure();
  std::size_t SendSome(std::string_view bytes, std::error_code& error) override;
  void WaitWritable(Handler ready) override;
  void Attach();
  void CloseDetached();
  std::size_t ReadDetached(std::span<char> buffer, std::error_code& error) const;

  TcpTarget target_;
  StrandSocket socket_;
  struct ConnectRace {
    bool timedOut = false;
    bool connectEnded = false;
  };
  std::unique_ptr<StrandTimer> connectTimer_;  // while a connect runs
  std::shared_ptr<ConnectRace> race_;          // of the connect that runs
  // Detached: the descriptor is out of the reactor and fd_ holds it. Atomic: the rest of a
  // borrowed call's write may put it back on the strand while the borrower reads.
  std::atomic<bool> detached_{false};
  int fd_ = -1;
  asio::ip::tcp protocol_ = asio::ip::tcp::v4();
};

// The host API's code for a socket failure.
std::error_code LinkErrorCode(const asio::error_code& error);

}  // namespace Tessaran::controller_internal
