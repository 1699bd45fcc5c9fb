#pragma once

// A gateway's Config from the station file: its controllers, labels and recipes, the [gateway]
// table (listen, token, open_reads) and an [mqtt] table of the gateway's own:
//
//   [mqtt]
//   broker = "tcp://127.0.0.1:1883"
//   user = "line-a"          # password from $TESSARAN_MQTT_PASSWORD, or password = "..."
//   ca = "/etc/ssl/plant-ca.pem"   # TLS; cert and key for a client certificate
//   cert = "..."
//   key = "..."
//
// $TESSARAN_GATEWAY_TOKEN, when set, is the token instead of the file's.

#include <string>

#include <tessaran/tessaran.h>

#include "gateway/config.h"

namespace Tessaran::Gateway {

// Throws std::runtime_error for a listen address or [mqtt] value it cannot use.
Config FromStation(const Station& station);

// "127.0.0.1:8640", "[::1]:8640" into `access`; throws std::runtime_error naming the text.
void ReadListen(const std::string& text, Access& access);

}  // namespace Tessaran::Gateway
