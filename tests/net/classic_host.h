#pragma once

// The classic API as a host drives it: one ClsTcpIpComTh per connection, ClsData for frames and
// reply checks, and this thread's MessageLoop run while a reply is awaited so the retry timer
// ticks. Writes are counted from the console echo, closes from the boxes, so one classic host
// at a time per process.

#include <tessaran/tessaran.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/frames.h"
#include "net/host.h"

namespace tessaran_net {

class ClassicHost : public Host {
 public:
  ClassicHost(std::string address, uint16_t port);
  ~ClassicHost() override;

  std::string Api() const override { return "classic"; }
  bool Connect() override;
  Result Run(const Command& command) override;
  void Close() override;
  void Recover() override;
  std::vector<double> ReconnectMs() const override { return reconnectMs_; }
  // The classic transport reads only while a command waits, so an idle link is never checked.
  std::optional<std::chrono::milliseconds> WaitForLinkLoss(std::chrono::milliseconds) override {
    return std::nullopt;
  }
  std::chrono::milliseconds Bound() const override;
  std::optional<std::chrono::milliseconds> DeadPeerBound() const override { return std::nullopt; }
  std::chrono::milliseconds LongestReconnectWait() const override { return {}; }

  bool KeepsAttribution() const override { return false; }
  // The boxes of a read that failed or found the connection closed.
  int LinkLosses() const override;

 private:
  struct Shared;

  bool Start(const Frame& frame);
  int LinkBoxes(const std::string& caption) const;

  std::string address_;
  uint16_t port_;
  std::shared_ptr<Shared> shared_;
  Tessaran::OutputWriter previousConsole_;
  Tessaran::MessageBoxHandler previousBox_;
  std::unique_ptr<Tessaran::ClsTcpIpComTh> transport_;
  std::vector<double> reconnectMs_;
};

}  // namespace tessaran_net
