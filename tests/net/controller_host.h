#pragma once

// Controller as a host drives it: blocking calls, an engine of its own (so its thread is
// counted with the scenario), reconnection and TCP keepalive on, and an observer that times
// each loss of the connection until it is open again.

#include <tessaran/tessaran.h>

#include <cstdint>
#include <memory>
#include <string>

#include "net/host.h"

namespace tessaran_net {

class ControllerHost : public Host {
 public:
  ControllerHost(std::string address, uint16_t port);
  ~ControllerHost() override;

  std::string Api() const override { return "Controller"; }
  bool Connect() override;
  Result Run(const Command& command) override;
  void Close() override;
  void Recover() override;
  std::vector<double> ReconnectMs() const override;
  std::optional<std::chrono::milliseconds> WaitForLinkLoss(
      std::chrono::milliseconds timeout) override;
  bool KeepsAttribution() const override { return true; }
  int LinkLosses() const override;
  std::chrono::milliseconds Bound() const override;
  std::optional<std::chrono::milliseconds> DeadPeerBound() const override;
  std::chrono::milliseconds LongestReconnectWait() const override;

  static Tessaran::ControllerOptions Options(std::string address, uint16_t port);
  // One command's reply timeouts, and the longest a command may take.
  static std::chrono::milliseconds CommandTimeouts(const Tessaran::ControllerOptions& o);
  static std::chrono::milliseconds CommandBound(const Tessaran::ControllerOptions& o);

 private:
  class Watch;

  std::shared_ptr<Watch> watch_;
  std::unique_ptr<Tessaran::Controller> controller_;
};

// What became of one command, from its Outcome.
Result FromOutcome(const Tessaran::Outcome& outcome);

}  // namespace tessaran_net
