#pragma once

// A station gateway: the Hub, its HTTP API and panel, and the MQTT bridge, as `tessaran serve`
// runs them.
//
//   Gateway g(config, log);
//   g.Start();            // throws std::runtime_error when it cannot listen
//   g.Reload(newConfig);  // new controllers, recipes and token; streams start again
//   g.Stop();             // MQTT first (finishing what it took), then HTTP, then the controllers
//
// Start, Reload and Stop are for one thread (the command's main thread).

#include <memory>
#include <mutex>

#include "gateway/config.h"
#include "gateway/http_api.h"
#include "gateway/hub.h"
#include "gateway/mqtt_bridge.h"

namespace Tessaran::Gateway {

class Gateway {
 public:
  Gateway(Config config, Log log);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  void Start();
  void Reload(Config config);
  void Stop();

  uint16_t httpPort() const { return http_->port(); }
  std::shared_ptr<Hub> hub() const;

 private:
  Config config_;
  Log log_;
  mutable std::mutex mutex_;
  std::shared_ptr<Hub> hub_;
  std::unique_ptr<HttpApi> http_;
  std::unique_ptr<MqttBridge> mqtt_;
};

}  // namespace Tessaran::Gateway
