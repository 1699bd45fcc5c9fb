/*
 * Builds the hub and the fronts that serve it, and starts, reloads and stops them in order. The
 * HTTP API and the optional MQTT bridge get a function that returns the current hub rather than
 * the hub itself, so Reload can swap it under the mutex while requests go on.
 */
#include "gateway/gateway.h"

#include <algorithm>
#include <utility>

namespace Tessaran::Gateway {

Gateway::Gateway(Config config, Log log) : config_(std::move(config)), log_(std::move(log)) {
  hub_ = std::make_shared<Hub>(config_);
  auto current = [this] { return hub(); };
  http_ = std::make_unique<HttpApi>(current, config_.access, config_.panelDir, log_);
  if (!config_.mqtt.broker.empty()) {
    mqtt_ = std::make_unique<MqttBridge>(current, config_.station, config_.mqtt, log_);
  }
}

Gateway::~Gateway() {
  Stop();
}

std::shared_ptr<Hub> Gateway::hub() const {
  std::lock_guard lock(mutex_);
  return hub_;
}

void Gateway::Start() {
  // Commands that waited at the broker should find their controllers connected.
  auto longest = std::chrono::milliseconds(0);
  // The slowest controller sets the wait: timeouts of 1000 and 3000 ms make it 3500.
  for (const auto& c : config_.controllers) longest = std::max(longest, c.options.connectTimeout);
  hub()->WaitConnected(longest + std::chrono::milliseconds(500));
  http_->Start();
  if (log_) {
    log_("http: serving station '" + config_.station + "' on " + config_.access.listen + " port " +
         std::to_string(http_->port()) +
         (config_.access.token.empty() ? " (no token: writes refused)" : ""));
  }
  if (mqtt_) mqtt_->Start();
}

void Gateway::Reload(Config config) {
  if (config.access.listen != config_.access.listen || config.access.port != config_.access.port ||
      config.mqtt.broker != config_.mqtt.broker) {
    if (log_) log_("reload: listen address and broker stay as they were until a restart");
  }
  auto next = std::make_shared<Hub>(config);
  next->WaitConnected(std::chrono::seconds(3));
  std::shared_ptr<Hub> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(hub_, next);
  }
  http_->SetToken(config.access.token);
  // Streams are subscribed to the hub they opened with and keep it alive, so they are closed to
  // let it go.
  http_->EndStreams();
  if (mqtt_) mqtt_->Rebind();
  config_.controllers = std::move(config.controllers);
  config_.recipes = std::move(config.recipes);
  config_.access.token = std::move(config.access.token);
  if (log_) log_("reload: " + std::to_string(config_.controllers.size()) + " controllers");
  // `previous` ends here, or with the last request that still holds it.
}

void Gateway::Stop() {
  if (mqtt_) mqtt_->Stop();
  http_->Stop();
  // Declared outside the block so that the hub, if this is its last owner, is destroyed after the
  // mutex is released and after both fronts have been stopped.
  std::shared_ptr<Hub> last;
  {
    std::lock_guard lock(mutex_);
    last = std::move(hub_);
  }
}

}  // namespace Tessaran::Gateway
