#pragma once

// A station of simulated controllers and a gateway over them, for the gateway's tests: each
// simulator on its own free loopback port, the gateway's HTTP on another, reads open, one token.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/gateway.h"
#include "simulator/server.h"

namespace tessaran_test {

inline constexpr const char* kToken = "t0k3n-for-tests";

class Station {
 public:
  // Controllers "line1" (labels ring=1, coax=2) and "line2", ..., recipe "inspect" (line1 ring
  // 120, line2 channel 3 40). No polling unless asked for.
  explicit Station(int controllers = 2);

  Tessaran::Gateway::Config& config() { return config_; }
  Tessaran::Simulator::Server& simulator(int i) {
    return *simulators_.at(static_cast<std::size_t>(i));
  }
  // Stops simulator i, or starts it again on its port.
  void StopSimulator(int i);
  void StartSimulator(int i);

  // Starts a gateway with config(); waits until every controller is connected.
  Tessaran::Gateway::Gateway& StartGateway();
  void StopGateway();
  Tessaran::Gateway::Gateway& gateway() { return *gateway_; }
  uint16_t httpPort() const { return gateway_->httpPort(); }

  // Every log line of the gateway so far.
  std::vector<std::string> log() const;

 private:
  Tessaran::Gateway::Config config_;
  std::vector<uint16_t> ports_;
  std::vector<std::unique_ptr<Tessaran::Simulator::Server>> simulators_;
  mutable std::mutex logMutex_;
  std::vector<std::string> log_;
  std::unique_ptr<Tessaran::Gateway::Gateway> gateway_;  // last: it logs until it is gone
};

// Waits up to `timeout` for `done`, checking every 10 ms.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace tessaran_test
