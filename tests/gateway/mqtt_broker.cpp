/*
 * Runs a private mosquitto process and a recording client for it. The broker's port and folder are
 * fixed in its constructor, so Start can launch it again on the same ones. In the client,
 * libmosquitto's network thread runs the callbacks, which fill the shared fields under one mutex
 * and wake the waiters; test threads read them under the same mutex. The library retries a lost
 * connection, and the connect callback then subscribes again.
 */
#include "mqtt_broker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tessaran_test {

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in `a` is still zero, so the system picks a free one and getsockname writes it back
  // into `a`. Nothing holds the port after close.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

namespace {

bool Answers(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Used as a function-local static, so the library is initialised once, before the first client.
struct Lib {
  Lib() { mosquitto_lib_init(); }
};

}  // namespace

Broker::Broker() {
  char pattern[] = "/tmp/tessaran-broker-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no folder for the broker");
  dir_ = pattern;
  port_ = FreePort();
  std::ofstream(dir_ / "mosquitto.conf")
      << "listener " << port_ << " 127.0.0.1\n"
      << "allow_anonymous true\n"
      << "set_tcp_nodelay true\n"
      << "persistence true\n"
      << "persistence_location " << dir_.string() << "/\n"
      << "max_queued_messages 100000\n"
      // Run as root, it would drop to its own user, which cannot write the test's folder.
      << (geteuid() == 0 ? "user root\n" : "") << "log_dest stderr\n"
      << "log_type error\n";
  Start();
}

Broker::~Broker() {
  Stop();
  // The error_code form does not throw on a failed removal, which would end the program in a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Stop must have run first: the new process is created before process_ lets go of an old one, and
// both would want the same port. The wait makes up to 500 tries 10 ms apart, about 5 s, and ends
// once a connection is accepted.
void Broker::Start() {
  process_ = std::make_unique<BackgroundProcess>(
      "/usr/sbin/mosquitto", std::vector<std::string>{"-c", (dir_ / "mosquitto.conf").string()});
  for (int i = 0; i < 500 && !Answers(port_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!Answers(port_)) throw std::runtime_error("mosquitto did not start");
}

void Broker::Stop() {
  process_.reset();
}

MqttClient::MqttClient(uint16_t port, const std::string& id, const std::string& filter)
    : filter_(filter) {
  static Lib lib;
  // A lasting session: the broker keeps its subscription across a restart of its own.
  client_ = mosquitto_new(id.c_str(), false, this);
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_reconnect_delay_set(client_, 1, 1, false);
  mosquitto_connect_v5_callback_set(
      client_, [](mosquitto* m, void* self, int rc, int, const mosquitto_property*) {
        // Subscribing here covers reconnects too. The broker sends retained messages again for
        // each subscription, so messages_ can hold the same one twice after a restart.
        if (rc == 0)
          mosquitto_subscribe_v5(m, nullptr, static_cast<MqttClient*>(self)->filter_.c_str(), 1, 0,
                                 nullptr);
      });
  mosquitto_subscribe_v5_callback_set(
      client_, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
        auto& me = *static_cast<MqttClient*>(self);
        std::lock_guard lock(me.mutex_);
        me.subscribed_ = true;
        me.changed_.notify_all();
      });
  mosquitto_publish_v5_callback_set(
      client_, [](mosquitto*, void* self, int, int, const mosquitto_property*) {
        auto& me = *static_cast<MqttClient*>(self);
        std::lock_guard lock(me.mutex_);
        ++me.acknowledged_;
        me.changed_.notify_all();
      });
  mosquitto_message_v5_callback_set(
      client_, [](mosquitto*, void* self, const mosquitto_message* m, const mosquitto_property* p) {
        auto& me = *static_cast<MqttClient*>(self);
        // Topic and payload belong to the library and are copied before the callback returns. The
        // length is passed because a payload may contain zero bytes.
        Message msg{m->topic,
                    std::string(static_cast<const char*>(m->payload),
                                static_cast<std::size_t>(m->payloadlen)),
                    {},
                    m->retain};
        void* data = nullptr;
        uint16_t len = 0;
        if (mosquitto_property_read_binary(p, MQTT_PROP_CORRELATION_DATA, &data, &len, false) !=
            nullptr) {
          msg.correlation.assign(static_cast<const char*>(data), len);
        }
        free(data);  // NOLINT: libmosquitto's allocation
        std::lock_guard lock(me.mutex_);
        me.messages_.push_back(std::move(msg));
        me.changed_.notify_all();
      });
  mosquitto_property* expiry = nullptr;
  // Without an expiry interval an MQTT 5 session ends with its connection; 600 s carries it over a
  // broker restart.
  mosquitto_property_add_int32(&expiry, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 600);
  const int rc = mosquitto_connect_bind_v5(client_, "127.0.0.1", port, 10, nullptr, expiry);
  mosquitto_property_free_all(&expiry);
  if (rc != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(client_);
    throw std::runtime_error("cannot connect to the broker");
  }
  mosquitto_loop_start(client_);
  // Waits up to 10 s for the subscription to be confirmed, so that a publish right after
  // construction does not run ahead of it.
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(10), [this] { return subscribed_; });
}

MqttClient::~MqttClient() {
  // The order matters: the disconnect lets the network thread finish, loop_stop joins it, and only
  // then may the client its callbacks use be freed.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
}

void MqttClient::Publish(const std::string& topic, const std::string& payload,
                         const std::string& responseTopic, const std::string& correlation,
                         bool retain) {
  mosquitto_property* props = nullptr;
  if (!responseTopic.empty())
    mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
  if (!correlation.empty()) {
    mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                  static_cast<uint16_t>(correlation.size()));
  }
  mosquitto_publish_v5(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                       payload.data(), 1, retain, props);
  mosquitto_property_free_all(&props);
}

std::vector<Message> MqttClient::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool MqttClient::WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                         std::chrono::milliseconds timeout) const {
  // The predicate runs with mutex_ held: it must use the list it is given, as calling messages()
  // or acknowledged() inside it would deadlock. It is tested before the first wait, so messages
  // that already came count.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(messages_); });
}

int MqttClient::acknowledged() const {
  std::lock_guard lock(mutex_);
  return acknowledged_;
}

}  // namespace tessaran_test
