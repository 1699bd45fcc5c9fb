/*
 * Builds the station's config while starting the simulators, then runs gateways from that config.
 * Each simulator's port is remembered, so a simulator can be stopped and replaced without changing
 * its address. The log belongs to the station, so it runs on across gateway restarts.
 */
#include "station_fixture.h"

#include <thread>

namespace tessaran_test {

namespace sim = Tessaran::Simulator;

Station::Station(int controllers) {
  config_.station = "test";
  config_.poll = std::chrono::milliseconds(0);
  config_.access.port = 0;
  config_.access.token = kToken;
  for (int i = 0; i < controllers; ++i) {
    sim::Options o;
    o.port = 0;
    simulators_.push_back(std::make_unique<sim::Server>(o));
    ports_.push_back(simulators_.back()->port());
    Tessaran::Gateway::ControllerEntry entry;
    entry.name = "line" + std::to_string(i + 1);
    entry.address = "tcp://127.0.0.1:" + std::to_string(ports_.back());
    entry.options.host = "127.0.0.1";
    entry.options.port = ports_.back();
    entry.options.replyTimeout = std::chrono::milliseconds(300);
    entry.options.writesPerCommand = 1;
    entry.options.reconnectDelayMin = std::chrono::milliseconds(20);
    entry.options.reconnectDelayMax = std::chrono::milliseconds(200);
    if (i == 0) entry.labels = {{"ring", 1}, {"coax", 2}};
    config_.controllers.push_back(entry);
  }
  Tessaran::Gateway::Recipe inspect{"inspect", {{"line1", {{1, 120}}}}};
  // line2 exists only from two controllers up, so the recipe names it only then.
  if (controllers > 1) inspect.levels["line2"] = {{3, 40}};
  config_.recipes.push_back(inspect);
}

void Station::StopSimulator(int i) {
  // Leaves an empty slot: simulator(i) must not be used until StartSimulator puts a new server
  // there.
  simulators_.at(static_cast<std::size_t>(i)).reset();
}

void Station::StartSimulator(int i) {
  sim::Options o;
  o.port = ports_.at(static_cast<std::size_t>(i));
  simulators_.at(static_cast<std::size_t>(i)) = std::make_unique<sim::Server>(o);
}

Tessaran::Gateway::Gateway& Station::StartGateway() {
  gateway_ = std::make_unique<Tessaran::Gateway::Gateway>(config_, [this](std::string_view line) {
    // The lock lets a test read log() while a running gateway adds lines.
    std::lock_guard lock(logMutex_);
    log_.emplace_back(line);
  });
  gateway_->Start();
  Eventually(
      [this] {
        for (const auto& c : gateway_->hub()->Snapshot()) {
          if (!c["connected"].get<bool>()) return false;
        }
        return true;
      },
      std::chrono::seconds(10));
  return *gateway_;
}

void Station::StopGateway() {
  gateway_.reset();
}

std::vector<std::string> Station::log() const {
  std::lock_guard lock(logMutex_);
  return log_;
}

// The condition is tested before the clock, so even a zero timeout checks once, and it is tested
// again after the last sleep before giving up.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tessaran_test
