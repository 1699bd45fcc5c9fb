// The gateway under load: 50 HTTP clients and 50 MQTT clients command 8 simulated controllers
// through `tessaran serve` at once, each waiting for its outcome before the next command; then
// the same 100 callers through a Controller each, directly, for the latency beside it.
// Loopback only; bounded by the run time given (seconds, default 60). bench/gateway-load runs it.
//
//   gateway_load TESSARAN_BINARY [SECONDS]
#include <httplib.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <tessaran/tessaran.h>
#include <nlohmann/json.hpp>

#include "gateway/mqtt_broker.h"
#include "simulator/server.h"
#include "support/background_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kControllers = 8;
constexpr int kHttpClients = 50;
constexpr int kMqttClients = 50;
// How long an MQTT caller waits before it counts a command as lost. The HTTP client sets its own
// read timeout to the same ten seconds.
constexpr auto kOutcomeBound = std::chrono::seconds(10);

// Results of one path, shared by all its client threads, which is why every update takes the
// mutex. A failed command is in both micros and errors; a lost one is only in lost, so it adds
// nothing to the latencies.
struct Tally {
  std::mutex mutex;
  std::vector<double> micros;
  uint64_t errors = 0;
  uint64_t lost = 0;  // sent and never answered
  void Add(double us, bool ok) {
    std::lock_guard lock(mutex);
    micros.push_back(us);
    if (!ok) ++errors;
  }
};

// Takes the vector by value so that sorting leaves the caller's samples alone. The index is
// rounded down: of 100 samples, p = 0.99 gives 98.01, so element 98, the second largest.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Reads the first word of each line in the process's status file until it meets VmRSS. Returns -1
// if the file can't be read or has no such line, as when the process has ended.
long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// Sends one command at a time over a kept-alive connection until end. Adding index spreads the
// clients over the controllers: client 3 starts at c3 and reaches c0 at n = 5. Channels run from 1
// to 8 and values from 0 to 255.
void HttpClient(uint16_t port, int index, Clock::time_point end, Tally& tally) {
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  c.set_read_timeout(std::chrono::seconds(10));
  const httplib::Headers auth{{"Authorization", "Bearer load"}};
  for (int n = 0; Clock::now() < end; ++n) {
    const std::string path = "/api/controllers/c" + std::to_string((index + n) % kControllers) +
                             "/channels/" + std::to_string(n % 8 + 1) + "/level";
    const auto t0 = Clock::now();
    auto res = c.Post(path.c_str(), auth, R"({"value":)" + std::to_string(n % 256) + "}",
                      "application/json");
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    // The order of the tests matters: res is empty when the request itself failed, and the body is
    // parsed only for a 200. The clock has already stopped, so parsing is not in the latency.
    const bool ok =
        res && res->status == 200 && nlohmann::json::parse(res->body)["accepted"] == true;
    tally.Add(us, ok);
  }
}

// One MQTT client: a command, its outcome (matched by correlation data), the next.
class MqttCaller {
 public:
  // The protocol version is set before connecting, because the response topic and correlation data
  // are MQTT 5 properties. The library keeps this as its callback argument, so the object must
  // stay at one address; main holds the callers by unique_ptr.
  MqttCaller(uint16_t port, int index)
      : index_(index), replyTopic_("load/replies/" + std::to_string(index)) {
    // The client id must differ for each caller, since a broker drops the older of two connections
    // with the same id.
    client_ = mosquitto_new(("load-" + std::to_string(index)).c_str(), true, this);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_v5_callback_set(
        client_,
        [](mosquitto*, void* self, const mosquitto_message* m, const mosquitto_property* p) {
          static_cast<MqttCaller*>(self)->OnMessage(*m, p);
        });
    mosquitto_connect_bind_v5(client_, "127.0.0.1", port, 30, nullptr, nullptr);
    mosquitto_subscribe_v5(client_, nullptr, replyTopic_.c_str(), 1, 0, nullptr);
    mosquitto_loop_start(client_);
  }
  // Disconnecting lets the network thread finish, and loop_stop without force waits for it. Only
  // then can the client and the members OnMessage uses be destroyed.
  ~MqttCaller() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  MqttCaller(const MqttCaller&) = delete;
  MqttCaller& operator=(const MqttCaller&) = delete;

  void Run(Clock::time_point end, Tally& tally) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the subscription settles
    for (int n = 0; Clock::now() < end; ++n) {
      const std::string corr = std::to_string(n);
      const std::string topic = "tessaran/load/c" + std::to_string((index_ + n) % kControllers) +
                                "/" + std::to_string(n % 8 + 1) + "/level/set";
      const std::string payload = std::to_string(n % 256);
      mosquitto_property* props = nullptr;
      mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, replyTopic_.c_str());
      mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, corr.data(),
                                    static_cast<uint16_t>(corr.size()));
      // The lock is held from before the publish until wait_for releases it. An answer that comes
      // at once therefore blocks in OnMessage until this thread waits, and can't be wiped by the
      // reset or missed.
      std::unique_lock lock(mutex_);
      answer_.reset();
      waiting_ = corr;
      const auto t0 = Clock::now();
      mosquitto_publish_v5(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), 1, false, props);
      // The property list still belongs to the caller after the publish, and a new one is built
      // for each command.
      mosquitto_property_free_all(&props);
      const bool came =
          answered_.wait_for(lock, kOutcomeBound, [this] { return answer_.has_value(); });
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      lock.unlock();
      // A reply that comes after this carries an older number than the next waiting_, so OnMessage
      // drops it. The caller's own lock is released before the tally's is taken, so the two are
      // never held together.
      if (!came) {
        std::lock_guard t(tally.mutex);
        ++tally.lost;
        continue;
      }
      tally.Add(us, *answer_);
    }
  }

 private:
  // Runs on the client's network thread and hands the outcome to Run through answer_. A reply with
  // accepted false still counts as an answer, so it ends up in errors and not in lost.
  void OnMessage(const mosquitto_message& m, const mosquitto_property* p) {
    void* data = nullptr;
    uint16_t len = 0;
    std::string corr;
    if (mosquitto_property_read_binary(p, MQTT_PROP_CORRELATION_DATA, &data, &len, false) !=
        nullptr) {
      corr.assign(static_cast<const char*>(data), len);
    }
    // read_binary allocates a copy that the caller must free; without the property data stays
    // null, and free accepts that.
    free(data);  // NOLINT: libmosquitto's allocation
    const auto body = nlohmann::json::parse(
        std::string(static_cast<const char*>(m.payload), static_cast<std::size_t>(m.payloadlen)));
    std::lock_guard lock(mutex_);
    if (corr != waiting_) return;
    answer_ = body["accepted"] == true;
    answered_.notify_all();
  }

  int index_;
  std::string replyTopic_;
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::string waiting_;
  // Empty while a command is pending, then whether it was accepted. Guarded by mutex_, as is
  // waiting_.
  std::optional<bool> answer_;
};

// The controller is shared with other threads: main gives caller i controller i % kControllers, so
// 100 callers over 8 controllers means 12 or 13 on each.
void DirectCaller(Tessaran::Controller& c, int index, Clock::time_point end, Tally& tally) {
  for (int n = 0; Clock::now() < end; ++n) {
    const auto t0 = Clock::now();
    const auto out = c.SetLevel(n % 8 + 1, (n + index) % 256);
    tally.Add(std::chrono::duration<double, std::micro>(Clock::now() - t0).count(), out.accepted);
  }
}

// Reads the tally without its mutex, so it must run after the threads that fill it are joined.
// Latencies are turned from microseconds into milliseconds; the rate counts failed commands but
// not lost ones.
void Row(const char* name, Tally& t, double seconds) {
  std::printf("| %s | %zu | %.0f | %.2f | %.2f | %llu | %llu |\n", name, t.micros.size(),
              static_cast<double>(t.micros.size()) / seconds, Percentile(t.micros, 0.5) / 1000.0,
              Percentile(t.micros, 0.99) / 1000.0, static_cast<unsigned long long>(t.errors),
              static_cast<unsigned long long>(t.lost));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gateway_load TESSARAN_BINARY [SECONDS]\n");
    return 64;
  }
  // atoi gives 0 for text that is no number, and max turns that into a run of one second.
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  // Must come before any other libmosquitto call, and here also before any thread starts.
  mosquitto_lib_init();
  // Declared ahead of the broker and the gateway, so the simulators are destroyed after both.
  std::vector<std::unique_ptr<Tessaran::Simulator::Server>> sims;
  std::string station = "name = \"load\"\n[gateway]\nlisten = \"127.0.0.1:0\"\ntoken = \"load\"\n";
  for (int i = 0; i < kControllers; ++i) {
    Tessaran::Simulator::Options o;
    // Port 0 lets the system choose a free port; the station text takes the real one from port()
    // once the server exists.
    o.port = 0;
    o.maxConnections = 256;
    sims.push_back(std::make_unique<Tessaran::Simulator::Server>(o));
    station += "[controllers.c" + std::to_string(i) +
               "]\naddress = \"tcp://127.0.0.1:" + std::to_string(sims.back()->port()) + "\"\n";
  }
  tessaran_test::Broker broker;
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/tessaran-load-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string file = std::string(dir) + "/station.toml";
  // The HTTP port: one the gateway is told, found free just before.
  const int httpPort = tessaran_test::FreePort();
  station.replace(station.find("127.0.0.1:0"), 11, "127.0.0.1:" + std::to_string(httpPort));
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // gateway is started with it.
  std::ofstream(file) << station;
  tessaran_test::BackgroundProcess gateway(
      argv[1],
      {"serve", "--station", file, "--mqtt", broker.url(), "--poll", "0", "--rate", "1000000"});
  // Waits until the gateway answers with 200, for up to 500 tries with 20 ms between them, so at
  // least ten seconds before the loop gives up and goes on.
  for (int i = 0; i < 500; ++i) {
    httplib::Client c("127.0.0.1", httpPort);
    if (auto r = c.Get("/api/controllers"); r && r->status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const long rssBefore = RssKiB(gateway.pid());
  long rssMax = rssBefore;
  Tally http;
  Tally mqtt;
  // The callers connect here, before start is taken, so connecting is outside the run. The 300 ms
  // pause at the top of Run is inside it.
  std::vector<std::unique_ptr<MqttCaller>> callers;
  for (int i = 0; i < kMqttClients; ++i)
    callers.push_back(std::make_unique<MqttCaller>(broker.port(), i));
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < kHttpClients; ++i)
    threads.emplace_back(HttpClient, httpPort, i, end, std::ref(http));
  for (int i = 0; i < kMqttClients; ++i)
    threads.emplace_back([&, i] { callers[static_cast<std::size_t>(i)]->Run(end, mqtt); });
  std::vector<long> rssSamples;
  // The main thread samples the gateway's memory about once a second while the clients work.
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rss = RssKiB(gateway.pid());
    rssSamples.push_back(rss);
    rssMax = std::max(rssMax, rss);
  }
  // A client checks the time only between commands, so its last one may end after end. The elapsed
  // time is therefore measured after the joins, not taken from seconds.
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  // Disconnects the MQTT clients first, so the final memory reading is taken without their
  // connections.
  callers.clear();
  const long rssEnd = RssKiB(gateway.pid());
  // With 60 samples this is index 6, taken about seven seconds in; with fewer than ten it is the
  // first sample.
  const long rssTenth = rssSamples.empty() ? rssBefore : rssSamples[rssSamples.size() / 10];

  // The same callers through a Controller each, straight to the simulators.
  Tally direct;
  {
    std::vector<std::unique_ptr<Tessaran::Controller>> controllers;
    for (auto& s : sims) {
      Tessaran::ControllerOptions o;
      o.port = s->port();
      controllers.push_back(std::make_unique<Tessaran::Controller>(o));
      (void)controllers.back()->Connect();
    }
    // The direct part is capped at 20 seconds however long the gateway run was. Its deadline is
    // set after the Connect calls, so connecting takes nothing from it.
    const int directSeconds = std::min(seconds, 20);
    const auto directEnd = Clock::now() + std::chrono::seconds(directSeconds);
    std::vector<std::thread> callers2;
    for (int i = 0; i < kHttpClients + kMqttClients; ++i) {
      callers2.emplace_back(DirectCaller,
                            std::ref(*controllers[static_cast<std::size_t>(i % kControllers)]), i,
                            directEnd, std::ref(direct));
    }
    for (auto& t : callers2) t.join();
    std::printf(
        "| path (%d controllers) | commands | per second | p50 ms | p99 ms | errors | unanswered "
        "|\n",
        kControllers);
    std::printf("|---|---|---|---|---|---|---|\n");
    Row("HTTP, 50 clients", http, elapsed);
    Row("MQTT, 50 clients", mqtt, elapsed);
    Row("direct Controller, 100 callers", direct, directSeconds);
  }
  // The two totals printed below can differ: a lost command has no entry in micros, though a
  // simulator may have received it.
  uint64_t received = 0;
  for (auto& s : sims) received += s->counters().commandsReceived;
  std::printf("\nrun %.0f s; simulators received %llu commands (HTTP + MQTT + direct: %zu)\n",
              elapsed, static_cast<unsigned long long>(received),
              http.micros.size() + mqtt.micros.size() + direct.micros.size());
  std::printf(
      "gateway RSS: %ld KiB before, %ld KiB after 10%% of the run, %ld KiB at the end, %ld KiB "
      "most\n",
      rssBefore, rssTenth, rssEnd, rssMax);
  std::filesystem::remove_all(dir);
  // The sum is formed before the comparison, so the exit status is 0 only when no path had an
  // error or a lost command.
  return http.errors + mqtt.errors + direct.errors + http.lost + mqtt.lost == 0 ? 0 : 1;
}
