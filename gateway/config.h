#pragma once

// What a gateway serves: the station's controllers and recipes, and who may reach it.
//
// Filled from the station file (station_config.h) or, in tests, directly. Plain values: a
// Gateway copies what it is given, and a reload hands it a new one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

namespace Tessaran::Gateway {

// One controller of the station, by the name clients use for it.
struct ControllerEntry {
  std::string name;
  std::string address;  // as the station file gives it, for lists and logs
  ControllerOptions options;
  std::map<std::string, int> labels;  // channel names ("ring") to channel numbers
};

// A named set of levels: per controller, per channel.
struct Recipe {
  std::string name;
  std::map<std::string, std::map<int, int>> levels;
};

// Bounds on what one client may hold or ask; each has a 4xx answer when passed.
struct Limits {
  std::size_t maxBody = 4096;        // bytes of one request body
  double requestsPerSecond = 200;    // per client address, sustained
  double burst = 400;                // per client address, at once
  std::size_t streamsPerClient = 4;  // open event streams per client address
  std::size_t streams = 32;          // open event streams in all
  std::size_t workers = 64;          // HTTP requests served at once (streams excluded)
};

struct Access {
  std::string listen = "127.0.0.1";  // loopback unless told otherwise
  uint16_t port = 8040;              // 0 picks a free one
  std::string token;                 // needed for every write; empty: writes are refused
  bool openReads = true;             // reads without the token
  Limits limits;
};

struct Mqtt {
  std::string broker;  // "tcp://127.0.0.1:1883"; empty: no bridge
  std::string user;
  std::string password;
  std::string caFile;  // TLS: the broker's CA, with certFile and keyFile for a client certificate
  std::string certFile;
  std::string keyFile;
  std::string clientId;  // empty: "tessaran-<station>"
};

struct Config {
  std::string station = "station";
  std::vector<ControllerEntry> controllers;
  std::vector<Recipe> recipes;
  Access access;
  Mqtt mqtt;
  // How often every channel's state is read back, so changes made elsewhere show; 0: never.
  std::chrono::milliseconds poll{2000};
  std::string panelDir;  // the web panel's files; empty: no panel
};

}  // namespace Tessaran::Gateway
