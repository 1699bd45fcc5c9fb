#pragma once

// Many simulated controllers in this process, each with its own server thread and port, and a
// session connected to each: the host of a large line.

#include <tessaran/tessaran.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "simulator/server.h"
#include "support/figure.h"
#include "support/loopback.h"

namespace tessaran_bench {

class Fleet {
 public:
  Fleet(std::size_t size, bool silent) {
    RaiseFileLimit();
    for (std::size_t i = 0; i < size; ++i) {
      servers_.push_back(std::make_unique<Tessaran::Simulator::Server>(SimulatorOptions(silent)));
    }
  }
  std::size_t size() const { return servers_.size(); }
  Tessaran::Simulator::Server& server(std::size_t i) { return *servers_[i]; }

  // Every controller's counters have come to `done`.
  bool WaitForEach(const std::function<bool(const Tessaran::Simulator::Counters&)>& done) const {
    for (const auto& s : servers_) {
      if (!s->WaitFor(done, std::chrono::seconds(10))) return false;
    }
    return true;
  }

  // One session per controller; empty when a connect failed.
  std::vector<std::unique_ptr<Tessaran::ManagementMain>> Sessions() {
    std::vector<std::unique_ptr<Tessaran::ManagementMain>> sessions;
    for (const auto& s : servers_) {
      auto session = std::make_unique<Tessaran::ManagementMain>();
      if (!session->Connect("127.0.0.1", s->port())) return {};
      sessions.push_back(std::move(session));
    }
    return sessions;
  }

  std::vector<std::unique_ptr<BlockingClient>> PlainClients() {
    std::vector<std::unique_ptr<BlockingClient>> clients;
    for (const auto& s : servers_) clients.push_back(std::make_unique<BlockingClient>(s->port()));
    return clients;
  }

 private:
  std::vector<std::unique_ptr<Tessaran::Simulator::Server>> servers_;
};

}  // namespace tessaran_bench
