#pragma once

// The simulated controllers, served from inside the controller's network namespace.
//
// A socket belongs to the namespace of the thread that made it, so each simulator is built on
// a short-lived thread that has joined that namespace; its listening socket and everything it
// accepts stay there, while the rest of the process lives in the host's namespace. Stopping a
// simulator closes its sockets as the death of its process would.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/exchange_log.h"
#include "simulator/server.h"

namespace tessaran_net {

class ControllerSide {
 public:
  // `count` simulators on consecutive ports from `firstPort` at `address` in namespace `netns`.
  ControllerSide(std::string netns, std::string address, uint16_t firstPort, int count = 1);
  ~ControllerSide();
  ControllerSide(const ControllerSide&) = delete;
  ControllerSide& operator=(const ControllerSide&) = delete;

  void Stop(int index = 0);
  // Starts it again on the same address and port, with a fresh state, as after a power cycle.
  void Start(int index = 0);
  void SetFaults(const Tessaran::Simulator::Faults& faults, int index = 0);

  const std::string& address() const { return address_; }
  uint16_t port(int index = 0) const { return static_cast<uint16_t>(firstPort_ + index); }
  int count() const { return static_cast<int>(servers_.size()); }
  ExchangeLog& log(int index = 0) { return *logs_[static_cast<std::size_t>(index)]; }

 private:
  std::string netns_;
  std::string address_;
  uint16_t firstPort_;
  uint64_t starts_ = 0;
  std::vector<std::unique_ptr<ExchangeLog>> logs_;
  std::vector<std::unique_ptr<Tessaran::Simulator::Server>> servers_;
};

// Runs `work` on a thread that has joined the named network namespace (/run/netns/NAME), and
// passes on what it throws.
void InNetworkNamespace(const std::string& netns, const std::function<void()>& work);

}  // namespace tessaran_net
