/*
 * Builds the gateway's Config from a parsed station file. Controllers with their labels come
 * first, then recipes, then the optional gateway and mqtt tables. Environment variables are read
 * after the table they belong to, so their values win over the file's.
 */
#include "gateway/station_config.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace Tessaran::Gateway {
namespace {

// An absent key and an empty string both come back empty; a value of another type throws with its
// line in the file.
std::string Text(const StationTable& table, const std::string& key) {
  const auto it = table.values.find(key);
  if (it == table.values.end()) return {};
  if (const auto* s = std::get_if<std::string>(&it->second.value)) return *s;
  throw std::runtime_error("[mqtt] " + key + " (line " + std::to_string(it->second.place.line) +
                           ") must be a string");
}

// The environment is read outside the table check, so the variable sets the password even without
// an [mqtt] table; set but empty, it clears the file's.
void ReadMqtt(const Station& station, Mqtt& mqtt) {
  if (const StationTable* table = station.Table("mqtt")) {
    mqtt.broker = Text(*table, "broker");
    mqtt.user = Text(*table, "user");
    mqtt.password = Text(*table, "password");
    mqtt.caFile = Text(*table, "ca");
    mqtt.certFile = Text(*table, "cert");
    mqtt.keyFile = Text(*table, "key");
  }
  // Read once, before any thread starts.
  if (const char* password =
          std::getenv("TESSARAN_MQTT_PASSWORD")) {  // NOLINT(concurrency-mt-unsafe)
    mqtt.password = password;
  }
}

}  // namespace

void ReadListen(const std::string& text, Access& access) {
  // Splits at the last colon, since an IPv6 host has its own: "[::1]:8640" gives "[::1]" and 8640.
  // A colon at position 0 means no host.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw std::runtime_error("listen address '" + text + "' must be HOST:PORT");
  }
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port = -1;
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(begin, end, port);
  // The whole rest must parse as one number: "8640x" stops early and an empty port fails, while 0
  // is allowed.
  if (ec != std::errc() || stop != end || port < 0 || port > 65535) {
    throw std::runtime_error("listen address '" + text + "' has no port from 0 to 65535");
  }
  // Written only after both parts pass, so a throw leaves access unchanged.
  access.listen = host;
  access.port = static_cast<uint16_t>(port);
}

Config FromStation(const Station& station) {
  Config config;
  config.station = station.name().empty() ? "station" : station.name();
  for (const auto& c : station.controllers()) {
    ControllerEntry entry{c.name, c.address, c.options, {}};
    for (const auto& label : c.labels) entry.labels[label.name] = label.channel;
    config.controllers.push_back(std::move(entry));
  }
  for (const auto& r : station.recipes()) {
    Recipe recipe{r.name, {}};
    for (const auto& level : r.levels) recipe.levels[level.controller][level.channel] = level.level;
    config.recipes.push_back(std::move(recipe));
  }
  if (const auto& g = station.gateway()) {
    ReadListen(g->listen, config.access);
    config.access.token = g->token.value_or("");
    config.access.openReads = g->openReads;
  }
  if (const char* token = std::getenv("TESSARAN_GATEWAY_TOKEN")) {  // NOLINT(concurrency-mt-unsafe)
    config.access.token = token;
  }
  ReadMqtt(station, config.mqtt);
  return config;
}

}  // namespace Tessaran::Gateway
