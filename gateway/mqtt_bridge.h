#pragma once

// The gateway on a plant's MQTT broker (MQTT 5, QoS 1), through libmosquitto.
//
// Topics, for station S, controller C, channel N (a number):
//   tessaran/S/gateway                 "online" / "offline" (retained; "offline" is the will)
//   tessaran/S/C/connection            "connected" / "lost" (retained)
//   tessaran/S/C/N/level|mode|power    the channel's state as last seen (retained)
//   tessaran/S/C/N/level|mode|power/set      commands; payload 120, "1ms", on, {"value": ...}
//   tessaran/S/C/N/level|mode|power/outcome  the outcome, unless the command named a response
//                                            topic; either way with its correlation data
//
// Two connections: one takes commands (a lasting session, so commands sent while the gateway is
// away wait for it at the broker), one publishes (and carries the will). A command that carries
// correlation data is applied once however often the broker delivers it: a repeat gets the first
// outcome again. Stop takes no more commands, finishes those it took, publishes their outcomes
// and "offline", then disconnects; so nothing it acknowledged to the broker is lost.
//
// Threads: libmosquitto's own loop threads; commands complete on engine threads.

#include <functional>
#include <memory>
#include <string>

#include "gateway/config.h"
#include "gateway/http_api.h"
#include "gateway/hub.h"

namespace Tessaran::Gateway {

class MqttBridge {
 public:
  MqttBridge(std::function<std::shared_ptr<Hub>()> hub, std::string station, Mqtt options, Log log);
  ~MqttBridge();  // stops
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;

  // Starts connecting (and reconnecting, for as long as it runs); throws std::runtime_error for
  // a broker address it cannot read.
  void Start();
  void Stop();
  // Follows the current hub's events again (after a reload).
  void Rebind();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Tessaran::Gateway
