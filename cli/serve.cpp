/*
 * Runs the station gateway in the foreground. The arguments are parsed, the station file is loaded
 * with the command line's values laid over it, the signals are blocked, and only then is the
 * gateway started. The main thread then takes signals one at a time: SIGHUP loads the
 * configuration again and hands it to the running gateway, while SIGINT or SIGTERM leaves the loop
 * and stops it. A station file that cannot be loaded or a failed start gives status 2.
 */
#include "serve.h"

#include <unistd.h>
#include <csignal>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>

#include <tessaran/tessaran.h>

#include "gateway/gateway.h"
#include "gateway/station_config.h"
#include "options.h"

namespace Tessaran::Cli {
namespace {

struct ServeOptions {
  // For listen, the mqtt fields, clientId and rate, an empty text or 0 means not given, and Load
  // then keeps what the station file led to. pollMs is applied in either case.
  std::string station;
  std::string listen;
  std::string mqtt;
  std::string mqttUser;
  std::string panel;
  std::string clientId;
  int pollMs = 2000;
  int rate = 0;  // requests per second per client address; 0: the default
  bool help = false;
};

ServeOptions Parse(const std::vector<std::string>& args) {
  ServeOptions o;
  std::string* const kNoText = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
      continue;
    }
    std::string* text = a == "--station"     ? &o.station
                        : a == "--listen"    ? &o.listen
                        : a == "--mqtt"      ? &o.mqtt
                        : a == "--mqtt-user" ? &o.mqttUser
                        : a == "--mqtt-id"   ? &o.clientId
                        : a == "--panel"     ? &o.panel
                                             : kNoText;
    // A null text is fine for the two numeric options, which are handled below; for anything else
    // it means the name is unknown.
    if (text == nullptr && a != "--poll" && a != "--rate") {
      throw UsageError("serve: unknown option '" + a + "'");
    }
    // Makes the ++i in the three branches below valid.
    if (i + 1 >= args.size()) throw UsageError("serve: " + a + " needs a value");
    if (text != nullptr) {
      *text = args[++i];
    } else if (a == "--poll") {
      o.pollMs = ParseNumber(args[++i], 0, 3600000, "--poll");
    } else {
      // The lower bound of 1 keeps 0 free to mean that no rate was given.
      o.rate = ParseNumber(args[++i], 1, 1000000, "--rate");
    }
  }
  return o;
}

// Log is handed to the gateway and also called from the hub's event handler, so lines may come
// from several threads; the lock keeps them from mixing.
std::mutex logMutex;

void Log(std::string_view line) {
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::tm tm{};
  // Fills a local struct instead of the shared one gmtime uses, so it needs no lock.
  gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::lock_guard lock(logMutex);
  std::cerr << stamp << " tessaran serve: " << line << std::endl;
}

// Tries the given directory, then the installed one, then the source tree, and returns an empty
// path if none fits. A program at /usr/bin/tessaran looks in /usr/share/tessaran/panel. The two
// searched places must hold an index.html; a directory given with --panel is taken as it is.
std::string PanelDir(const ServeOptions& o) {
  if (!o.panel.empty()) return o.panel;
  // With an error code the filesystem calls report failure without throwing, so an unreadable link
  // just leads on to the next place.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto installed = self.parent_path().parent_path() / "share" / "tessaran" / "panel";
    if (std::filesystem::exists(installed / "index.html", ec)) return installed.string();
  }
  if (std::filesystem::exists(std::filesystem::path(TESSARAN_PANEL_SOURCE_DIR) / "index.html",
                              ec)) {
    return TESSARAN_PANEL_SOURCE_DIR;
  }
  return {};
}

// Also called on SIGHUP with the same options, so what was given on the command line still wins
// over an edited station file.
Gateway::Config Load(const ServeOptions& o) {
  const auto file = Station::Find(o.station);
  if (!file) {
    throw UsageError("serve: no station file (give --station FILE or set TESSARAN_STATION)");
  }
  Gateway::Config config = Gateway::FromStation(Station::Load(*file));
  if (!o.listen.empty()) Gateway::ReadListen(o.listen, config.access);
  if (!o.mqtt.empty()) config.mqtt.broker = o.mqtt;
  if (!o.mqttUser.empty()) config.mqtt.user = o.mqttUser;
  if (!o.clientId.empty()) config.mqtt.clientId = o.clientId;
  config.poll = std::chrono::milliseconds(o.pollMs);
  if (o.rate > 0) {
    config.access.limits.requestsPerSecond = o.rate;
    // Allows two seconds' worth at once: a rate of 50 gives a burst of 100.
    config.access.limits.burst = 2.0 * o.rate;
  }
  config.panelDir = PanelDir(o);
  return config;
}

// Logs what a client of the gateway would want to know about its controllers.
std::unique_ptr<Gateway::Subscription> LogControllers(Gateway::Hub& hub) {
  return hub.Subscribe([](const Gateway::Event& e) {
    if (e.kind == "connected" || e.kind == "lost") {
      Log("controller " + e.controller + ": " + e.kind);
    }
    if (e.kind == "failed") {
      Log("controller " + e.controller + ": " + e.data["error"].get<std::string>());
    }
  });
}

}  // namespace

std::string ServeHelp() {
  return "usage: tessaran serve [--station FILE] [--listen HOST:PORT] [--mqtt tcp://HOST:PORT]\n"
         "                      [--mqtt-user USER] [--mqtt-id ID] [--panel DIR] [--poll MS]\n"
         "                      [--rate N]\n"
         "Serves the station's controllers to many clients: an HTTP API with an event stream,\n"
         "a web panel, and MQTT on the broker given. Listens on 127.0.0.1:8640 unless the\n"
         "station file's [gateway] table or --listen says otherwise. Writes need the token of\n"
         "[gateway] or $TESSARAN_GATEWAY_TOKEN; the MQTT password comes from\n"
         "$TESSARAN_MQTT_PASSWORD. --poll: how often every channel is read back (0: never,\n"
         "default 2000). --rate: HTTP requests per second one client address may make (default\n"
         "200). Stops on SIGINT or SIGTERM; SIGHUP reads the station file again.\n";
}

int RunServe(const std::vector<std::string>& args) {
  const ServeOptions o = Parse(args);
  if (o.help) {
    std::cout << ServeHelp();
    return 0;
  }
  Gateway::Config config;
  try {
    config = Load(o);
  } catch (const StationFileError& e) {
    std::cerr << e.what() << '\n';
    return 2;
  } catch (const std::runtime_error& e) {
    std::cerr << "tessaran serve: " << e.what() << '\n';
    return 2;
  }
  // Held back in every thread started from here, and taken one at a time below.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  // Threads inherit the mask when they are created, so this has to come before the gateway starts.
  // A signal delivered to a thread that does not block it would take its default action and end
  // the process, and sigwait would not see it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Gateway::Gateway gateway(config, Log);
  try {
    gateway.Start();
  } catch (const std::runtime_error& e) {
    Log(e.what());
    return 2;
  }
  auto logged = LogControllers(*gateway.hub());
  Log("ready: " + std::to_string(config.controllers.size()) + " controllers, http port " +
      std::to_string(gateway.httpPort()));
  while (true) {
    int got = 0;
    if (sigwait(&signals, &got) != 0) continue;
    // Of the three signals in the set, SIGHUP alone goes on to the reload; the other two end the
    // loop.
    if (got != SIGHUP) break;
    try {
      // Loaded before anything running is touched: if this throws, the gateway and the log
      // subscription stay as they were.
      Gateway::Config next = Load(o);
      logged.reset();
      gateway.Reload(std::move(next));
      logged = LogControllers(*gateway.hub());
    } catch (const std::exception& e) {
      Log(std::string("reload refused, keeping the running station: ") + e.what());
    }
  }
  Log("stopping");
  // The subscription belongs to the gateway's hub, so it is given up while the gateway still runs.
  logged.reset();
  gateway.Stop();
  Log("stopped");
  return 0;
}

}  // namespace Tessaran::Cli
