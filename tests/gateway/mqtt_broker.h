#pragma once

// A real mosquitto on 127.0.0.1 for one test: a free port, a config file and a persistence
// folder of the test's own (so a restart keeps sessions and queued messages, as a plant's broker
// does). And a small MQTT 5 client that records what it receives.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/background_process.h"

struct mosquitto;

namespace tessaran_test {

// A loopback port that nothing listens on now (bound, read, closed).
uint16_t FreePort();

class Broker {
 public:
  Broker();   // starts it and waits until it takes connections
  ~Broker();  // stops it and removes its folder
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  void Stop();   // SIGTERM: it saves its state
  void Start();  // again, on the same port, from the saved state
  uint16_t port() const { return port_; }
  std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

 private:
  std::filesystem::path dir_;
  uint16_t port_ = 0;
  std::unique_ptr<BackgroundProcess> process_;
};

struct Message {
  std::string topic;
  std::string payload;
  std::string correlation;
  bool retained = false;
};

class MqttClient {
 public:
  // Connects (MQTT 5, clean session) and subscribes to `filter` at QoS 1.
  MqttClient(uint16_t port, const std::string& id, const std::string& filter);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // QoS 1; an empty response topic or correlation leaves the property out.
  void Publish(const std::string& topic, const std::string& payload,
               const std::string& responseTopic = "", const std::string& correlation = "",
               bool retain = false);
  std::vector<Message> messages() const;
  // Waits until `done` holds for the messages so far; returns whether it did.
  bool WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
               std::chrono::milliseconds timeout) const;
  // Publications the broker has acknowledged.
  int acknowledged() const;

 private:
  mosquitto* client_ = nullptr;
  std::string filter_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Message> messages_;
  int acknowledged_ = 0;
  bool subscribed_ = false;
};

}  // namespace tessaran_test
