/*
 * Carries commands from an MQTT 5 broker to the hub, and outcomes and channel states back. A
 * command passes through OnMessage and Handle to the hub's Submit, and its outcome returns through
 * Answer and Publish; hub events go through OnHubEvent to retained topics. Two clients share the
 * work, each with its own network thread: one only receives commands, the other only publishes, so
 * at stop commands can end first while the last answers still go out. One mutex guards the
 * counters and the remembered outcomes, and Publish takes it, so it must be called without it.
 */
#include "gateway/mqtt_bridge.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace Tessaran::Gateway {
namespace {

// At least once: nothing is dropped silently, but a command may be delivered twice, which is why
// Handle remembers outcomes by correlation.
constexpr int kQos = 1;
constexpr int kKeepalive = 10;
constexpr std::size_t kRemembered = 16384;  // commands whose outcome a repeat gets again
// The longest that Stop waits for the broker's acknowledgements, so a broker that is away cannot
// hold up the shutdown.
constexpr std::chrono::seconds kFlushBound{5};
constexpr uint32_t kSessionExpiry = 24 * 3600;  // commands wait this long for a gateway away

// Made as a function-local static in MakeClient, so the library is initialised once, before the
// first client is made.
struct Lib {
  Lib() { mosquitto_lib_init(); }
};

struct MosquittoDeleter {
  void operator()(mosquitto* m) const { mosquitto_destroy(m); }
};
using Client = std::unique_ptr<mosquitto, MosquittoDeleter>;

struct PropertiesDeleter {
  void operator()(mosquitto_property* p) const { mosquitto_property_free_all(&p); }
};
using Properties = std::unique_ptr<mosquitto_property, PropertiesDeleter>;

struct Broker {
  std::string host;
  int port = 1883;
};

Broker ReadBroker(const std::string& text) {
  constexpr std::string_view kScheme = "tcp://";
  const auto bad = [&](const char* why) {
    return std::runtime_error("broker '" + text + "' " + why + " (tcp://HOST:PORT)");
  };
  if (text.rfind(kScheme, 0) != 0) throw bad("is not a tcp:// address");
  const std::string rest = text.substr(kScheme.size());
  Broker b;
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) throw bad("has an unclosed '['");
    b.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') throw bad("has text after its host");
      port = rest.substr(close + 2);
    }
  } else {
    const auto colon = rest.rfind(':');
    b.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  // Has to come before the next check: an empty `rest` always ends here, and back() must not be
  // called on an empty string.
  if (b.host.empty()) throw bad("has no host");
  if (!port.empty() || rest.back() == ':') {
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), b.port);
    if (ec != std::errc() || end != port.data() + port.size() || b.port < 1 || b.port > 65535) {
      throw bad("has no valid port");
    }
  }
  return b;
}

// Keeps empty parts, so "a//b" gives three and a trailing slash adds an empty last one. Handle
// relies on that when it counts the levels of a topic.
std::vector<std::string> Split(std::string_view topic) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto slash = topic.find('/', start);
    parts.emplace_back(topic.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace

class MqttBridge::Impl {
 public:
  Impl(std::function<std::shared_ptr<Hub>()> hub, std::string station, Mqtt options, Log log)
      : hub_(std::move(hub)),
        station_(std::move(station)),
        options_(std::move(options)),
        log_(std::move(log)) {
    prefix_ = "tessaran/" + station_ + "/";
  }

  void Start();
  void Stop();
  void Rebind();

 private:
  // What an answer needs from the command's MQTT properties, copied out of the library's memory.
  // The flag tells a correlation that is absent from one that is empty.
  struct Request {
    std::string responseTopic;
    std::string correlation;
    bool hasCorrelation = false;
  };

  Client MakeClient(const std::string& id, bool lasting);
  void Connect(mosquitto* client, bool lasting);
  void OnCommandsConnected(int rc);
  void OnMessage(const mosquitto_message& message, const mosquitto_property* properties);
  void Handle(std::string_view topic, std::string_view payload, const Request& request);
  void Answer(const Request& request, const std::string& fallbackTopic, const std::string& body);
  void Publish(const std::string& topic, const std::string& payload, bool retain,
               const mosquitto_property* properties = nullptr);
  void OnHubEvent(const Event& event);
  void PublishChannel(const std::string& controller, const nlohmann::json& channel);
  void PublishSnapshot();
  void Say(const std::string& line) {
    if (log_) log_(line);
  }

  std::function<std::shared_ptr<Hub>()> hub_;
  std::string station_;
  std::string prefix_;
  Mqtt options_;
  Log log_;
  Broker broker_;
  Client commands_;
  Client publisher_;
  std::unique_ptr<Subscription> events_;

  std::mutex mutex_;
  std::condition_variable idle_;
  // Raised before Submit and lowered after the answer is published, so when Stop sees 0 every
  // answer has been handed to the publisher.
  int pending_ = 0;               // commands taken and not yet answered
  std::set<int> unacknowledged_;  // our QoS 1 publications the broker has not acknowledged
  // Message ids are used again over time, so an entry must leave this set as soon as Publish has
  // matched it.
  std::set<int> early_;           // acknowledged before Publish recorded them
  // An entry without a value is a command still being carried out. seenOrder_ holds the same keys,
  // oldest first, to know which to drop.
  std::map<std::string, std::optional<std::string>> seen_;  // correlation -> outcome once known
  std::deque<std::string> seenOrder_;
  bool running_ = false;
  std::atomic<bool> subscribed_{false};  // the command subscription stands
};

Client MqttBridge::Impl::MakeClient(const std::string& id, bool lasting) {
  static Lib lib;
  // `this` comes back as `self` in every callback, so the Impl must stay at its address and
  // outlive the network threads. A lasting client asks the broker to keep its session.
  Client c(mosquitto_new(id.c_str(), !lasting, this));
  if (!c) throw std::runtime_error("cannot make an MQTT client");
  mosquitto_int_option(c.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(c.get(), MOSQ_OPT_TCP_NODELAY, 1);
  // Waits between attempts grow from 1 second to at most 8.
  mosquitto_reconnect_delay_set(c.get(), 1, 8, true);
  if (!options_.user.empty()) {
    mosquitto_username_pw_set(c.get(), options_.user.c_str(),
                              options_.password.empty() ? nullptr : options_.password.c_str());
  }
  // TLS is used only when a CA file is given; the client certificate and key are optional on top
  // of it.
  if (!options_.caFile.empty()) {
    const int rc =
        mosquitto_tls_set(c.get(), options_.caFile.c_str(), nullptr,
                          options_.certFile.empty() ? nullptr : options_.certFile.c_str(),
                          options_.keyFile.empty() ? nullptr : options_.keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      throw std::runtime_error(std::string("MQTT TLS: ") + mosquitto_strerror(rc));
    }
  }
  return c;
}

void MqttBridge::Impl::Connect(mosquitto* client, bool lasting) {
  mosquitto_property* raw = nullptr;
  if (lasting) {
    // Without an expiry interval an MQTT 5 session ends with its connection, and commands sent
    // while the gateway is away would be lost.
    mosquitto_property_add_int32(&raw, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionExpiry);
  }
  Properties props(raw);
  // A broker that is not up yet is fine: the loop keeps trying, with the same properties.
  const int rc = mosquitto_connect_bind_v5(client, broker_.host.c_str(), broker_.port, kKeepalive,
                                           nullptr, props.get());
  if (rc != MOSQ_ERR_SUCCESS) {
    Say("mqtt: cannot reach the broker yet (" + std::string(mosquitto_strerror(rc)) +
        "), trying again");
  }
  mosquitto_loop_start(client);
}

void MqttBridge::Impl::Start() {
  // Read first, so a malformed address throws before any client exists.
  broker_ = ReadBroker(options_.broker);
  const std::string id = options_.clientId.empty() ? "tessaran-" + station_ : options_.clientId;
  // The two ids must differ, because a broker closes the older of two connections with the same
  // client id. The command client's id also has to stay the same between runs to find its kept
  // session again.
  publisher_ = MakeClient(id + "-state", false);
  const std::string gatewayTopic = prefix_ + "gateway";
  // The broker publishes this will itself when the state connection breaks without a proper
  // disconnect. It has to be set before connecting, as it travels with the connect request.
  mosquitto_will_set_v5(publisher_.get(), gatewayTopic.c_str(), 7, "offline", kQos, true, nullptr);
  mosquitto_connect_v5_callback_set(
      publisher_.get(), [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
        auto& me = *static_cast<Impl*>(self);
        if (rc != 0) {
          return me.Say("mqtt: the broker refused the state connection: " +
                        std::string(mosquitto_reason_string(rc)));
        }
        // "online" says that commands are taken: only once the subscription stands.
        if (me.subscribed_.load()) me.Publish(me.prefix_ + "gateway", "online", true);
        me.PublishSnapshot();
      });
  mosquitto_publish_v5_callback_set(
      publisher_.get(), [](mosquitto*, void* self, int mid, int, const mosquitto_property*) {
        auto& me = *static_cast<Impl*>(self);
        std::lock_guard lock(me.mutex_);
        // An id that Publish has not recorded yet goes to early_, where Publish will look for it.
        if (me.unacknowledged_.erase(mid) == 0) me.early_.insert(mid);
        me.idle_.notify_all();
      });
  commands_ = MakeClient(id, true);
  mosquitto_connect_v5_callback_set(
      commands_.get(), [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
        static_cast<Impl*>(self)->OnCommandsConnected(rc);
      });
  mosquitto_subscribe_v5_callback_set(commands_.get(), [](mosquitto*, void* self, int, int,
                                                          const int*, const mosquitto_property*) {
    auto& me = *static_cast<Impl*>(self);
    me.subscribed_.store(true);
    me.Publish(me.prefix_ + "gateway", "online", true);  // queued until the state connection is up
  });
  // Cleared so that a state connection that comes back while the command connection is down does
  // not announce "online".
  mosquitto_disconnect_v5_callback_set(commands_.get(),
                                       [](mosquitto*, void* self, int, const mosquitto_property*) {
                                         static_cast<Impl*>(self)->subscribed_.store(false);
                                       });
  mosquitto_message_v5_callback_set(
      commands_.get(),
      [](mosquitto*, void* self, const mosquitto_message* m, const mosquitto_property* p) {
        static_cast<Impl*>(self)->OnMessage(*m, p);
      });
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  // Comes after publisher_ is made, because events publish through it, and before the connections,
  // so the hub's events are already followed when the broker answers.
  Rebind();
  Connect(publisher_.get(), false);
  Connect(commands_.get(), true);
  Say("mqtt: bridging station '" + station_ + "' on " + options_.broker);
}

void MqttBridge::Impl::OnCommandsConnected(int rc) {
  if (rc != 0) {
    return Say("mqtt: the broker refused the command connection: " +
               std::string(mosquitto_reason_string(rc)));
  }
  const std::string filter = prefix_ + "+/+/+/set";
  // Sent at every connect, reconnects included, and not just once at Start. For station s1 the
  // filter matches tessaran/s1/line3/1/level/set: controller, channel and action are the three
  // wildcards.
  mosquitto_subscribe_v5(commands_.get(), nullptr, filter.c_str(), kQos, 0, nullptr);
  Say("mqtt: connected, taking commands on " + filter);
}

void MqttBridge::Impl::OnMessage(const mosquitto_message& message,
                                 const mosquitto_property* properties) {
  // A retained command would be carried out again at every subscription: never take one.
  if (message.retain) {
    return Say(std::string("mqtt: ignoring a retained command on ") + message.topic);
  }
  Request request;
  char* topic = nullptr;
  if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &topic, false) !=
          nullptr &&
      topic) {
    request.responseTopic = topic;
  }
  free(topic);  // NOLINT: libmosquitto's allocation
  void* data = nullptr;
  uint16_t length = 0;
  if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length,
                                     false) != nullptr) {
    request.correlation.assign(static_cast<const char*>(data), length);
    request.hasCorrelation = true;
  }
  free(data);  // NOLINT: libmosquitto's allocation
  // A view into the library's message, valid only during this callback; Handle has to finish
  // reading it before it returns. An empty payload gives an empty view.
  const std::string_view payload(static_cast<const char*>(message.payload),
                                 static_cast<std::size_t>(message.payloadlen));
  Handle(message.topic, payload, std::move(request));
}

// Answers each well-formed topic's command once per delivery, whether it is carried out, rejected
// or a repeat whose outcome is known. Runs on the command client's network thread, so Submit must
// not wait for the controller.
void MqttBridge::Impl::Handle(std::string_view topic, std::string_view payload,
                              const Request& request) {
  const auto parts = Split(topic);  // tessaran/S/C/N/action/set
  // The count holds only if the station's name has no slash: "a/b" would make seven parts, and its
  // commands would be dropped here.
  if (parts.size() != 6) return;
  // Cuts the final "set" and its 3 characters: tessaran/s1/line3/1/level/set answers on
  // tessaran/s1/line3/1/level/outcome.
  const std::string fallback = std::string(topic.substr(0, topic.size() - 3)) + "outcome";
  // The response topic keeps senders apart who happen to choose the same correlation. The
  // command's own topic is not part of the key, so a sender needs a new correlation for each
  // command.
  const std::string key = request.responseTopic + '\n' + request.correlation;
  if (request.hasCorrelation) {
    std::unique_lock lock(mutex_);
    if (auto it = seen_.find(key); it != seen_.end()) {
      // Delivered again (the broker did not see our acknowledgement): answer, do not apply.
      std::optional<std::string> known = it->second;
      // Released first because Answer publishes, and Publish takes the same mutex. A repeat of a
      // command still in progress gets no answer of its own: the first one's outcome is still to
      // come.
      lock.unlock();
      if (known) Answer(request, fallback, *known);
      return;
    }
    seen_.emplace(key, std::nullopt);
    seenOrder_.push_back(key);
    // The 16385th key pushes out the oldest. A repeat of a command that old is carried out as a
    // new one.
    if (seenOrder_.size() > kRemembered) {
      seen_.erase(seenOrder_.front());
      seenOrder_.pop_front();
    }
  }
  auto hub = hub_();
  auto resolved = hub->Resolve(parts[2], parts[3], parts[4]);
  // Stays a rejection unless the command resolves to something that can be set, so a status action
  // ends with this message.
  std::variant<int, Rejection> value = Rejection{400, "a read has no /set topic"};
  if (auto* command = std::get_if<Command>(&resolved);
      command && command->action != Action::Status) {
    nlohmann::json v = ReadPayload(payload);
    // An object with a "value" member stands for that member: {"value": 120} is parsed as 120.
    if (v.is_object() && v.contains("value")) v = v["value"];
    value = ParseValue(command->action, v);
  }
  auto remember = [this, key, has = request.hasCorrelation](const std::string& body) {
    if (!has) return;
    std::lock_guard lock(mutex_);
    // The entry may have been pushed out while the command ran; then the outcome is sent but no
    // longer remembered.
    if (auto it = seen_.find(key); it != seen_.end()) it->second = body;
  };
  // A failure to resolve goes first: `value` is then a rejection too, but its message about reads
  // would be wrong.
  const Rejection* no = std::get_if<Rejection>(&resolved);
  if (no == nullptr) no = std::get_if<Rejection>(&value);
  if (no != nullptr) {
    const std::string body =
        Dump({{"accepted", false}, {"error", {{"status", no->status}, {"message", no->message}}}});
    remember(body);
    return Answer(request, fallback, body);
  }
  Command command = std::get<Command>(resolved);
  command.value = std::get<int>(value);
  {
    std::lock_guard lock(mutex_);
    // Counted before Submit, because the completion may run before Submit returns. Rejections are
    // not counted: they are answered on this thread, which Stop waits for anyway.
    ++pending_;
  }
  hub->Submit(command, [this, request, fallback, remember](const Reply& reply) {
    const std::string body = Dump(ReplyJson(reply));
    remember(body);
    Answer(request, fallback, body);
    std::lock_guard lock(mutex_);
    --pending_;
    idle_.notify_all();
  });
}

void MqttBridge::Impl::Answer(const Request& request, const std::string& fallbackTopic,
                              const std::string& body) {
  mosquitto_property* raw = nullptr;
  if (request.hasCorrelation) {
    mosquitto_property_add_binary(&raw, MQTT_PROP_CORRELATION_DATA, request.correlation.data(),
                                  static_cast<uint16_t>(request.correlation.size()));
  }
  Properties props(raw);
  // Not retained: an outcome belongs to one command and must not greet later subscribers.
  Publish(request.responseTopic.empty() ? fallbackTopic : request.responseTopic, body, false,
          props.get());
}

void MqttBridge::Impl::Publish(const std::string& topic, const std::string& payload, bool retain,
                               const mosquitto_property* properties) {
  int mid = 0;
  const int rc =
      mosquitto_publish_v5(publisher_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), kQos, retain, properties);
  if (rc != MOSQ_ERR_SUCCESS) {
    return Say("mqtt: cannot publish to " + topic + ": " + mosquitto_strerror(rc));
  }
  // The acknowledgement may have come before this.
  std::lock_guard lock(mutex_);
  // If the broker acknowledged id 7 before this lock, 7 is in early_ and is only removed.
  // Otherwise it is recorded and the publish callback removes it later. Without early_, such an id
  // would stay here for good and Stop would wait its full bound.
  if (early_.erase(mid) == 0) unacknowledged_.insert(mid);
}

// Passes on connection and channel state only; the hub's other events (failed, reply, discarded)
// are not published.
void MqttBridge::Impl::OnHubEvent(const Event& event) {
  if (event.kind == "connected" || event.kind == "lost") {
    Publish(prefix_ + event.controller + "/connection", event.kind, true);
  } else if (event.kind == "state") {
    PublishChannel(event.controller, event.data);
  }
}

void MqttBridge::Impl::PublishChannel(const std::string& controller,
                                      const nlohmann::json& channel) {
  const std::string base =
      prefix_ + controller + "/" + std::to_string(channel["channel"].get<int>()) + "/";
  for (const char* field : {"level", "mode", "power"}) {
    const auto& v = channel[field];
    // Unknown fields are skipped, so a retained value already at the broker is left as it is. Mode
    // and power are strings and go out as plain text rather than through Dump.
    if (!v.is_null()) Publish(base + field, v.is_string() ? v.get<std::string>() : Dump(v), true);
  }
}

// What is known now, so a broker that lost its retained messages has them again.
void MqttBridge::Impl::PublishSnapshot() {
  for (const auto& c : hub_()->Snapshot()) {
    const std::string name = c["name"];
    Publish(prefix_ + name + "/connection", c["connected"].get<bool>() ? "connected" : "lost",
            true);
    for (const auto& channel : c["channels"]) PublishChannel(name, channel);
  }
}

void MqttBridge::Impl::Rebind() {
  auto hub = hub_();
  // The old subscription ends before the new one starts, so two hubs never publish side by side.
  // This also waits for an event being delivered and releases the old hub's state.
  events_.reset();
  events_ = hub->Subscribe([this](const Event& e) { OnHubEvent(e); });
}

// Drains in order: no new commands, then the pending answers, then the hub's events, then
// "offline" as the last message. Without a Start, or on a second call, it returns at once, so the
// destructor may follow an explicit Stop.
void MqttBridge::Impl::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  // No more commands; the broker keeps those that come now for the next run.
  mosquitto_disconnect_v5(commands_.get(), MQTT_RC_NORMAL_DISCONNECTION, nullptr);
  // Without force it waits for the network thread to end by itself, which needs the disconnect
  // above. After it no Handle is running and pending_ can only fall.
  mosquitto_loop_stop(commands_.get(), false);
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == 0; });
  }
  events_.reset();
  // Published explicitly because a normal disconnect makes the broker discard the will. The events
  // were ended first so that no state message can follow it.
  Publish(prefix_ + "gateway", "offline", true);
  {
    std::unique_lock lock(mutex_);
    if (!idle_.wait_for(lock, kFlushBound, [this] { return unacknowledged_.empty(); })) {
      Say("mqtt: " + std::to_string(unacknowledged_.size()) +
          " messages not acknowledged by the broker at stop");
    }
  }
  mosquitto_disconnect_v5(publisher_.get(), MQTT_RC_NORMAL_DISCONNECTION, nullptr);
  mosquitto_loop_stop(publisher_.get(), false);
  Say("mqtt: disconnected");
}

MqttBridge::MqttBridge(std::function<std::shared_ptr<Hub>()> hub, std::string station, Mqtt options,
                       Log log)
    : impl_(std::make_unique<Impl>(std::move(hub), std::move(station), std::move(options),
                                   std::move(log))) {}
MqttBridge::~MqttBridge() {
  // The callbacks hold a bare pointer to the Impl, so the network threads must have ended before
  // it is freed.
  impl_->Stop();
}
void MqttBridge::Start() {
  impl_->Start();
}
void MqttBridge::Stop() {
  impl_->Stop();
}
void MqttBridge::Rebind() {
  impl_->Rebind();
}

}  // namespace Tessaran::Gateway
