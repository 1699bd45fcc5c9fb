// The MQTT bridge against a real mosquitto on loopback and simulated controllers: commands and
// their outcomes, retained state, and faults (broker, controller and gateway restarted) after
// which nothing sent once is applied twice or lost.
#include <atomic>
#include <map>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mqtt_broker.h"
#include "station_fixture.h"

namespace {

using tessaran_test::Broker;
using tessaran_test::Message;
using tessaran_test::MqttClient;
using tessaran_test::Station;
using namespace std::chrono_literals;

// Each test drives one gateway from outside: it publishes commands through a recording MQTT
// client, waits for the JSON outcomes that carry the same correlation, and compares them with the
// simulator's own state and command counter. The counter shows a repeat or a loss, since a level
// written twice looks the same as one written once. The helpers search the client's growing
// message list by topic and correlation. The waits share the 20 s limit below and end as soon as
// their condition holds.
constexpr auto kWait = 20s;

// The last payload on `topic`, or nothing.
std::optional<std::string> Last(const std::vector<Message>& messages, const std::string& topic) {
  std::optional<std::string> last;
  for (const auto& m : messages) {
    if (m.topic == topic) last = m.payload;
  }
  return last;
}

// The outcomes that came for each correlation.
std::map<std::string, std::vector<nlohmann::json>> Outcomes(const std::vector<Message>& messages,
                                                            const std::string& topic) {
  // A message without a correlation lands under the empty key. Within one key the outcomes keep
  // their order of arrival, so index 0 is the first answer.
  std::map<std::string, std::vector<nlohmann::json>> out;
  for (const auto& m : messages) {
    if (m.topic == topic) out[m.correlation].push_back(nlohmann::json::parse(m.payload));
  }
  return out;
}

// googletest builds a new fixture for each test, so broker, simulator and counters start afresh.
// Members are destroyed in reverse order of declaration: client, then station with its gateway,
// then broker, so the broker outlives both of its users.
class GatewayMqtt : public ::testing::Test {
 protected:
  // The broker's address must be in the config before StartGateway, which builds the gateway from
  // it. The client joins after that and relies on "online" being retained.
  void SetUp() override {
    station_.config().mqtt.broker = broker_.url();
    station_.StartGateway();
    client_ = std::make_unique<MqttClient>(broker_.port(), "test-client", "#");
    ASSERT_TRUE(Seen("tessaran/test/gateway", "online"));
  }
  // Compares the newest payload only, so an older match that has since been replaced does not
  // count. With no message on the topic Last gives nullopt, which equals no string.
  bool Seen(const std::string& topic, const std::string& payload) {
    return client_->WaitFor([&](const auto& m) { return Last(m, topic) == payload; }, kWait);
  }
  // Waits for an outcome of each of `n` correlations "<prefix><i>" on the reply topic.
  std::map<std::string, std::vector<nlohmann::json>> AwaitOutcomes(const std::string& prefix,
                                                                   int n) {
    // A timeout is not reported here: the caller sees it as a correlation missing from the map.
    // That map covers the whole reply topic, other prefixes included, so its size equals n only
    // while nothing else was answered.
    client_->WaitFor(
        [&](const auto& m) {
          auto got = Outcomes(m, "replies/test");
          int have = 0;
          for (int i = 0; i < n; ++i) have += got.count(prefix + std::to_string(i)) ? 1 : 0;
          return have == n;
        },
        kWait);
    return Outcomes(client_->messages(), "replies/test");
  }
  void SendLevels(const std::string& prefix, int n, std::chrono::milliseconds gap = 0ms) {
    for (int i = 0; i < n; ++i) {
      // Channels cycle through 1 to 8 and levels through 0 to 255: i = 9 goes to channel 2 with
      // level 9. The correlation ends in the same i, which is what AwaitOutcomes looks for.
      client_->Publish("tessaran/test/line1/" + std::to_string(i % 8 + 1) + "/level/set",
                       std::to_string(i % 256), "replies/test", prefix + std::to_string(i));
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
    }
  }
  uint64_t Commands() { return station_.simulator(0).counters().commandsReceived; }

  Broker broker_;
  Station station_{1};
  std::unique_ptr<MqttClient> client_;
};

TEST_F(GatewayMqtt, CommandsAnswerWithTheirOutcomeAndTheStateIsRetained) {
  // Three payload forms are used: a bare number, a JSON string and an object with a "value". The
  // second command names no reply topic, so its outcome is awaited on its own topic with "outcome"
  // in place of "set".
  client_->Publish("tessaran/test/line1/1/level/set", "120", "replies/test", "c1");
  client_->Publish("tessaran/test/line1/ring/mode/set", R"("1ms")", "", "c2");
  client_->Publish("tessaran/test/line1/coax/power/set", R"({"value": "on"})", "replies/test",
                   "c3");
  ASSERT_TRUE(client_->WaitFor(
      [](const auto& m) {
        auto replies = Outcomes(m, "replies/test");
        return replies.count("c1") && replies.count("c3") &&
               Outcomes(m, "tessaran/test/line1/ring/mode/outcome").count("c2");
      },
      kWait));
  const auto messages = client_->messages();
  for (const auto& [topic, corr] : std::vector<std::pair<std::string, std::string>>{
           {"replies/test", "c1"},
           {"tessaran/test/line1/ring/mode/outcome", "c2"},
           {"replies/test", "c3"}}) {
    const auto outcome = Outcomes(messages, topic).at(corr).at(0);
    EXPECT_TRUE(outcome["accepted"].get<bool>()) << outcome;
    EXPECT_EQ(outcome["decision"], "○");
  }
  const auto state = station_.simulator(0).state();
  EXPECT_EQ(state.channels[0].level, 120);
  EXPECT_EQ(state.channels[0].lightMode, 6);
  EXPECT_TRUE(state.channels[1].on);
  // A client that comes later finds the state retained.
  ASSERT_TRUE(Seen("tessaran/test/line1/2/power", "on"));
  MqttClient late(broker_.port(), "late-client", "tessaran/test/#");
  EXPECT_TRUE(late.WaitFor(
      [](const auto& m) {
        return Last(m, "tessaran/test/line1/1/level") == "120" &&
               Last(m, "tessaran/test/line1/1/mode") == "1ms" &&
               Last(m, "tessaran/test/line1/connection") == "connected" &&
               Last(m, "tessaran/test/gateway") == "online";
      },
      kWait));
}

TEST_F(GatewayMqtt, BadCommandsAreAnsweredAndChangeNothing) {
  const uint64_t before = Commands();
  struct Case {
    std::string topic;
    std::string payload;
    int status;
  };
  const std::vector<Case> cases = {
      {"tessaran/test/line1/1/level/set", "lots", 400},
      {"tessaran/test/line9/1/level/set", "1", 404},
      {"tessaran/test/line1/dome/level/set", "1", 400},
      {"tessaran/test/line1/1/blink/set", "1", 400},
      {"tessaran/test/line1/1/power/set", "maybe", 400},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    client_->Publish(cases[i].topic, cases[i].payload, "replies/test", "bad" + std::to_string(i));
  }
  const auto got = AwaitOutcomes("bad", static_cast<int>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].topic + " " + cases[i].payload);
    const auto& o = got.at("bad" + std::to_string(i)).at(0);
    EXPECT_FALSE(o["accepted"].get<bool>());
    EXPECT_EQ(o["error"]["status"], cases[i].status) << o;
  }
  EXPECT_EQ(Commands(), before);
}

TEST_F(GatewayMqtt, ARetainedCommandIsCarriedOutOnceNotAtEverySubscription) {
  const uint64_t before = Commands();
  client_->Publish("tessaran/test/line1/1/level/set", "44", "replies/test", "kept0", true);
  ASSERT_EQ(AwaitOutcomes("kept", 1).size(), 1u);
  station_.StopGateway();  // the next one subscribes again, and the broker hands it the command
  station_.StartGateway();
  // Delivered after the retained one on the same topic: once it is answered, the other was seen.
  client_->Publish("tessaran/test/line1/1/level/set", "45", "replies/test", "plain0");
  // Looks for the key rather than the size, because the map now holds kept0 as well.
  ASSERT_EQ(AwaitOutcomes("plain", 1).count("plain0"), 1u);
  EXPECT_EQ(Outcomes(client_->messages(), "replies/test").at("kept0").size(), 1u);
  EXPECT_EQ(station_.simulator(0).state().channels[0].level, 45);
  // 44 once and 45 once make two; a second run of the retained 44 after the restart would make
  // three.
  EXPECT_EQ(Commands(), before + 2);
}

TEST_F(GatewayMqtt, OneControllersCommandsAreCarriedOutInTheOrderTheyCame) {
  constexpr int kCommands = 60;
  for (int i = 0; i < kCommands; ++i) {
    client_->Publish("tessaran/test/line1/6/level/set", std::to_string(i + 1), "replies/test",
                     "order" + std::to_string(i));
  }
  ASSERT_EQ(AwaitOutcomes("order", kCommands).size(), static_cast<std::size_t>(kCommands));
  std::vector<int> values;
  // The client records messages as they arrive, so the replies' values must read 1, 2, up to 60,
  // just as they were sent.
  for (const auto& m : client_->messages()) {
    if (m.topic == "replies/test") values.push_back(nlohmann::json::parse(m.payload)["value"]);
  }
  std::vector<int> sent(kCommands);
  std::iota(sent.begin(), sent.end(), 1);
  EXPECT_EQ(values, sent);
  EXPECT_EQ(station_.simulator(0).state().channels[5].level, kCommands);
}

TEST_F(GatewayMqtt, ACommandDeliveredTwiceIsAppliedOnce) {
  const uint64_t before = Commands();
  client_->Publish("tessaran/test/line1/5/level/set", "33", "replies/test", "twice");
  // operator[] on the temporary map yields an empty list while no answer is there, so the size is
  // 0 and nothing throws.
  ASSERT_TRUE(client_->WaitFor(
      [](const auto& m) { return Outcomes(m, "replies/test")["twice"].size() == 1; }, kWait));
  client_->Publish("tessaran/test/line1/5/level/set", "33", "replies/test", "twice");
  ASSERT_TRUE(client_->WaitFor(
      [](const auto& m) { return Outcomes(m, "replies/test")["twice"].size() == 2; }, kWait));
  const auto both = Outcomes(client_->messages(), "replies/test")["twice"];
  // The repeat gets the same answer as the first, yet the counter rises by only one: the second
  // delivery was answered without reaching the controller.
  EXPECT_EQ(both[0], both[1]);
  EXPECT_TRUE(both[0]["accepted"].get<bool>());
  EXPECT_EQ(Commands(), before + 1);
}

TEST_F(GatewayMqtt, ABrokerRestartLosesNothingAndRepeatsNothing) {
  SendLevels("before", 20);
  ASSERT_EQ(AwaitOutcomes("before", 20).size(), 20u);
  broker_.Stop();
  SendLevels("during", 10);  // held by the client until the broker is back
  broker_.Start();
  SendLevels("after", 10);
  const auto during = AwaitOutcomes("during", 10);
  const auto after = AwaitOutcomes("after", 10);
  for (const auto& [prefix, got] : {std::pair{"during", during}, std::pair{"after", after}}) {
    for (int i = 0; i < 10; ++i) {
      const std::string corr = prefix + std::to_string(i);
      ASSERT_EQ(got.count(corr), 1u) << corr;
      EXPECT_TRUE(got.at(corr).at(0)["accepted"].get<bool>()) << corr;
    }
  }
  // 20 before, 10 during and 10 after make 40. The simulator lives through the broker's restart,
  // so its counter covers all three batches.
  EXPECT_EQ(Commands(), 40u);
  EXPECT_TRUE(Seen("tessaran/test/gateway", "online"));
}

TEST_F(GatewayMqtt, AControllerRestartIsReportedAndCommandsResume) {
  // The simulator object is gone until StartSimulator, so simulator(0) and Commands() must not be
  // used in between.
  station_.StopSimulator(0);
  ASSERT_TRUE(Seen("tessaran/test/line1/connection", "lost"));
  client_->Publish("tessaran/test/line1/1/level/set", "9", "replies/test", "down0");
  const auto down = AwaitOutcomes("down", 1).at("down0").at(0);
  EXPECT_FALSE(down["accepted"].get<bool>());
  EXPECT_FALSE(down["error"]["message"].get<std::string>().empty());
  station_.StartSimulator(0);
  ASSERT_TRUE(Seen("tessaran/test/line1/connection", "connected"));
  client_->Publish("tessaran/test/line1/1/level/set", "10", "replies/test", "up0");
  EXPECT_TRUE(AwaitOutcomes("up", 1).at("up0").at(0)["accepted"].get<bool>());
  EXPECT_EQ(station_.simulator(0).state().channels[0].level, 10);
  EXPECT_EQ(Commands(), 1u);  // the new controller saw only the command made while it was up
}

TEST_F(GatewayMqtt, AGatewayRestartWhileClientsSendAppliesEachCommandOnce) {
  constexpr int kCommands = 120;
  // At 3 ms a command the sender needs at least 360 ms for 120, and the gateway is stopped once 20
  // outcomes are in, so commands can also arrive while it is away.
  std::thread sender([&] { SendLevels("g", kCommands, 3ms); });
  ASSERT_TRUE(client_->WaitFor(
      [](const auto& m) { return Outcomes(m, "replies/test").size() >= 20; }, kWait));
  station_.StopGateway();
  EXPECT_TRUE(Seen("tessaran/test/gateway", "offline"));
  station_.StartGateway();
  sender.join();
  const auto got = AwaitOutcomes("g", kCommands);
  for (int i = 0; i < kCommands; ++i) {
    const std::string corr = std::string("g").append(std::to_string(i));
    ASSERT_EQ(got.count(corr), 1u) << corr;
    EXPECT_EQ(got.at(corr).size(), 1u) << corr;
    EXPECT_TRUE(got.at(corr).at(0)["accepted"].get<bool>()) << corr;
  }
  EXPECT_EQ(Commands(), static_cast<uint64_t>(kCommands));
}

}  // namespace
