// The gateway's HTTP API against simulated controllers: commands reach the controller, every
// refusal changes nothing, the token, bounds and the event stream hold.
#include <httplib.h>

#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "gateway/access.h"
#include "station_fixture.h"

namespace {

using tessaran_test::Eventually;
using tessaran_test::kToken;
using tessaran_test::Station;

// Gives only the Authorization header, since Post passes the content type itself. Called without
// an argument it carries the fixture's valid token; the refusal cases pass a wrong one, or an
// empty header set for none.
httplib::Headers Auth(const std::string& token = kToken) {
  return {{"Authorization", "Bearer " + token}};
}

// Each test gets a gateway and a client of its own. The work sits in Begin rather than SetUp, so
// that a derived fixture can edit the station's config before the gateway starts.
class GatewayHttp : public ::testing::Test {
 protected:
  void SetUp() override { Begin(); }
  // The client is bound to its port when constructed, so the gateway has to be started before
  // httpPort() is read.
  void Begin() {
    station_.StartGateway();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", station_.httpPort());
    // Bounds the wait for an answer: a gateway that stalls gives a failed Result, which
    // ASSERT_TRUE(res) reports.
    client_->set_read_timeout(std::chrono::seconds(10));
  }
  // The Result is false when no HTTP answer came at all, so tests check it before they read the
  // status. A refusal such as 401 is still a true Result.
  httplib::Result Post(const std::string& path, const std::string& body,
                       const httplib::Headers& headers = Auth()) {
    return client_->Post(path.c_str(), headers, body, "application/json");
  }
  // Taken before and after a group of requests, the difference shows how many commands got through
  // to simulator `i`.
  uint64_t Commands(int i) { return station_.simulator(i).counters().commandsReceived; }
  // Channels count from 1 as in the API paths, the vector from 0. A channel outside the range
  // makes at() throw; 0 becomes a huge index and throws too.
  Tessaran::Simulator::ChannelState Channel(int i, int channel) {
    return station_.simulator(i).state().channels.at(static_cast<std::size_t>(channel - 1));
  }

  // Declared before client_, so the client is destroyed first, while the station still exists.
  Station station_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(GatewayHttp, CommandsReachTheControllerAndAnswerWithTheirOutcome) {
  struct Case {
    std::string path;
    std::string body;
    int controller;
    int channel;
    Tessaran::Simulator::ChannelState expected;
  };
  // The cases run in order on the same simulators, and each expects the channel's whole state,
  // earlier settings included: line2's channel 8 goes from {255, 0, false} to {255, 0, true} and
  // then {255, 10, true}. Labels and numbers reach the same channel: "ring" is line1's channel 1
  // and "coax" its channel 2. The text "1ms" arrives as mode 6.
  const std::vector<Case> cases = {
      {"/api/controllers/line1/channels/1/level", R"({"value": 120})", 0, 1, {120, 0, false}},
      {"/api/controllers/line1/channels/ring/mode", R"({"value": "1ms"})", 0, 1, {120, 6, false}},
      {"/api/controllers/line1/channels/coax/power", R"({"value": "on"})", 0, 2, {0, 0, true}},
      {"/api/controllers/line2/channels/8/level", R"({"value": 255})", 1, 8, {255, 0, false}},
      {"/api/controllers/line2/channels/8/power", R"({"value": true})", 1, 8, {255, 0, true}},
      {"/api/controllers/line2/channels/8/mode", R"({"value": 10})", 1, 8, {255, 10, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    auto res = Post(c.path, c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    const auto answer = nlohmann::json::parse(res->body);
    EXPECT_TRUE(answer["accepted"].get<bool>());
    EXPECT_EQ(answer["decision"], "○");
    EXPECT_EQ(answer["writes"], 1);
    EXPECT_FALSE(answer["frame"].get<std::string>().empty());
    EXPECT_FALSE(answer["reply"].get<std::string>().empty());
    EXPECT_EQ(Channel(c.controller, c.channel), c.expected);
  }
  // The gateway knows what it set, and reads the channel back from the controller on request.
  auto list = client_->Get("/api/controllers");
  ASSERT_TRUE(list);
  const auto controllers = nlohmann::json::parse(list->body);
  EXPECT_EQ(controllers[0]["channels"][0]["level"], 120);
  EXPECT_EQ(controllers[0]["channels"][0]["mode"], "1ms");
  EXPECT_EQ(controllers[1]["channels"][7]["power"], "on");
  auto read = client_->Get("/api/controllers/line2/channels/8");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  // The whole object is compared, so an extra field would fail as well. Mode 10, set by number
  // above, comes back under its name "40ms".
  EXPECT_EQ(nlohmann::json::parse(read->body)["status"],
            (nlohmann::json{{"level", 255}, {"mode", "40ms"}, {"power", "on"}}));
}

TEST_F(GatewayHttp, ARecipeSetsEveryLevelOnEveryController) {
  // The recipe needs no values in the request, so the body is an empty object. It sends two
  // commands, one level on each controller, and both simulators are checked.
  auto res = Post("/api/recipes/inspect/apply", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  const auto answer = nlohmann::json::parse(res->body);
  EXPECT_TRUE(answer["accepted"].get<bool>());
  EXPECT_EQ(answer["commands"].size(), 2u);
  EXPECT_EQ(Channel(0, 1).level, 120);
  EXPECT_EQ(Channel(1, 3).level, 40);
}

TEST_F(GatewayHttp, EveryRefusalSaysWhyAndSendsNothing) {
  struct Case {
    std::string what;
    std::string path;
    std::string body;
    httplib::Headers headers;
    int status;
    std::string message;  // a part of the answer's error text
  };
  // Pads a body that stays valid JSON with a valid value, so that its size is the only reason left
  // for the 413.
  const std::string big(8192, ' ');
  // Unknown names are refused in two ways: a controller or recipe missing from the path lookup
  // gives 404, while an unknown label, action or mode name gives 400. The longer token begins with
  // the right one, so a comparison of the prefix alone would let it through.
  const std::vector<Case> cases = {
      {"no token", "/api/controllers/line1/channels/1/level", R"({"value":1})", {}, 401, "token"},
      {"wrong token", "/api/controllers/line1/channels/1/level", R"({"value":1})",
       Auth("t0k3n-for-test"), 401, "token"},
      {"longer token", "/api/controllers/line1/channels/1/level", R"({"value":1})",
       Auth(std::string(kToken) + "x"), 401, "token"},
      {"not JSON", "/api/controllers/line1/channels/1/level", R"({"value":)", Auth(), 400,
       "JSON object"},
      {"no value", "/api/controllers/line1/channels/1/level", R"({"level":1})", Auth(), 400,
       "no \"value\""},
      {"level text", "/api/controllers/line1/channels/1/level", R"({"value":"lots"})", Auth(), 400,
       "whole number"},
      {"level fraction", "/api/controllers/line1/channels/1/level", R"({"value":1.5})", Auth(), 400,
       "whole number"},
      {"unknown controller", "/api/controllers/line9/channels/1/level", R"({"value":1})", Auth(),
       404, "line9"},
      {"unknown label", "/api/controllers/line1/channels/dome/level", R"({"value":1})", Auth(), 400,
       "dome"},
      {"unknown action", "/api/controllers/line1/channels/1/blink", R"({"value":1})", Auth(), 400,
       "blink"},
      {"unknown mode", "/api/controllers/line1/channels/1/mode", R"({"value":"7ms"})", Auth(), 400,
       "7ms"},
      {"bad power", "/api/controllers/line1/channels/1/power", R"({"value":"maybe"})", Auth(), 400,
       "on or off"},
      {"unknown recipe", "/api/recipes/night/apply", "{}", Auth(), 404, "night"},
      {"too large", "/api/controllers/line1/channels/1/level",
       R"({"value":1,"pad":")" + big + "\"}", Auth(), 413, "too large"},
  };
  // Both are compared after the two loops: the counter shows that no command arrived, the state
  // that no channel moved.
  const uint64_t before = Commands(0);
  const auto state = station_.simulator(0).state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = Post(c.path, c.body, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    // Parsing without exceptions turns a malformed answer into a discarded value, which fails the
    // is_object check and prints the body instead of throwing.
    const auto answer = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << res->body;
    EXPECT_NE(answer["error"].get<std::string>().find(c.message), std::string::npos) << res->body;
  }
  // Out of range: the controller's own check, before anything is sent, with the outcome.
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/controllers/line1/channels/1/level", R"({"value":256})"},
           {"/api/controllers/line1/channels/9/level", R"({"value":1})"},
           {"/api/controllers/line1/channels/1/mode", R"({"value":11})"}}) {
    SCOPED_TRACE(path + body);
    auto res = Post(path, body);
    ASSERT_TRUE(res);
    // These requests are well formed, so they pass the gateway's 400 checks and fail on range:
    // level 256, channel 9, mode 11. The answer is then a full outcome, where "error" is an object
    // with a message and not the plain text of the cases above.
    EXPECT_EQ(res->status, 422) << res->body;
    const auto answer = nlohmann::json::parse(res->body);
    EXPECT_FALSE(answer["accepted"].get<bool>());
    EXPECT_EQ(answer["writes"], 0);
    EXPECT_FALSE(answer["error"]["message"].get<std::string>().empty());
  }
  EXPECT_EQ(Commands(0), before);
  EXPECT_EQ(station_.simulator(0).state(), state);
}

TEST_F(GatewayHttp, TheTokenIsNeverLogged) {
  Post("/api/controllers/line1/channels/1/level", R"({"value":3})");
  client_->Get("/api/controllers");
  for (const auto& line : station_.log()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
  // Without this, an empty log would let the loop above pass with nothing examined.
  EXPECT_FALSE(station_.log().empty());
}

TEST(GatewayToken, MatchesOnlyTheWholeTokenAfterBearer) {
  struct Case {
    std::string header;
    std::string token;
    bool matches;
  };
  // An empty token matches nothing, not even an empty one in the header, and the scheme is
  // case-sensitive. The last header gives its length, 7 for "Bearer " plus 3, to keep the bytes
  // from the NUL on.
  const std::vector<Case> cases = {
      {"Bearer abc", "abc", true},
      {"Bearer abd", "abc", false},
      {"Bearer ab", "abc", false},
      {"Bearer abcd", "abc", false},
      {"Bearer ", "", false},
      {"bearer abc", "abc", false},
      {"Basic abc", "abc", false},
      {"abc", "abc", false},
      {std::string("Bearer a\0c", 10), "abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tessaran::Gateway::TokenMatches(c.header, c.token), c.matches) << c.header;
  }
}

class GatewayHttpBounds : public GatewayHttp {
 protected:
  // Starts nothing, so client_ is null until the test has set its limits and called Begin.
  void SetUp() override {}
};

TEST_F(GatewayHttpBounds, ClosedReadsNeedTheTokenToo) {
  station_.config().access.openReads = false;
  Begin();
  auto open = client_->Get("/api/controllers");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 401);
  auto with = client_->Get("/api/controllers", Auth());
  ASSERT_TRUE(with);
  EXPECT_EQ(with->status, 200);
  // The panel is not an API read: it loads, and asks for the token.
  EXPECT_EQ(client_->Get("/api/events?token=wrong")->status, 401);
}

TEST_F(GatewayHttpBounds, AClientOverItsRateIsRefusedWithoutSending) {
  // At 0.001 requests per second the next one comes due after about 1000 seconds, so during the
  // loop only the burst of 3 counts: three posts pass, the fourth and fifth get 429.
  station_.config().access.limits.requestsPerSecond = 0.001;
  station_.config().access.limits.burst = 3;
  Begin();
  const uint64_t before = Commands(0);
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i)
    statuses.push_back(Post("/api/controllers/line1/channels/1/level", R"({"value":7})")->status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429, 429}));
  EXPECT_EQ(Commands(0), before + 3);
}

TEST_F(GatewayHttpBounds, OpenStreamsPerClientAreBounded) {
  station_.config().access.limits.streamsPerClient = 1;
  Begin();
  std::atomic<bool> stop{false};
  std::atomic<bool> opened{false};
  // Holds one stream open from a client object of its own. The 429 below therefore shows that
  // streams are counted across connections from the same address.
  std::thread first([&] {
    httplib::Client c("127.0.0.1", station_.httpPort());
    c.Get("/api/events", [&](const char*, std::size_t) {
      opened = true;
      return !stop.load();
    });
  });
  // The second request must wait for the first stream's data, or it could take the one free place
  // itself.
  ASSERT_TRUE(Eventually([&] { return opened.load(); }, std::chrono::seconds(5)));
  auto second = client_->Get("/api/events");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 429);
  // The flag is read only when a chunk arrives, so join returns after the stream has delivered one
  // more.
  stop = true;
  first.join();
}

TEST_F(GatewayHttp, TheEventStreamShowsStateConnectionsAndLosses) {
  // Guards `received`, which the reader thread appends to while the test searches it.
  std::mutex mutex;
  std::string received;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    httplib::Client c("127.0.0.1", station_.httpPort());
    c.Get("/api/events", [&](const char* data, std::size_t n) {
      std::lock_guard lock(mutex);
      received.append(data, n);
      return !stop.load();
    });
  });
  // Searches all the text received so far, so an event split over two chunks is still found. Keys
  // in the expected parts stand in alphabetical order, as nlohmann::json writes them.
  auto has = [&](const std::string& part) {
    return Eventually(
        [&] {
          std::lock_guard lock(mutex);
          return received.find(part) != std::string::npos;
        },
        std::chrono::seconds(10));
  };
  EXPECT_TRUE(has(R"("kind":"snapshot")"));
  Post("/api/controllers/line2/channels/4/level", R"({"value":77})");
  EXPECT_TRUE(has(R"({"channel":4,"controller":"line2","kind":"state","level":77)"));
  station_.StopSimulator(1);
  EXPECT_TRUE(has(R"({"controller":"line2","kind":"lost"})"));
  station_.StartSimulator(1);
  EXPECT_TRUE(has(R"({"controller":"line2","kind":"connected"})"));
  stop = true;
  reader.join();
}

TEST_F(GatewayHttp, TheOpenApiFileDescribesWhatTheServerAnswers) {
  std::ifstream file(TESSARAN_OPENAPI);
  auto doc = nlohmann::json::parse(file);
  const auto& schemas = doc["components"]["schemas"];
  // Follows references until none is left, since one may lead to another. Dropping the "#" of
  // "#/components/..." leaves a JSON pointer into the document. The node is a copy, so `doc` is
  // not changed.
  auto resolve = [&](nlohmann::json node) {
    while (node.contains("$ref")) {
      std::string ref = node["$ref"];
      node = doc[nlohmann::json::json_pointer(ref.substr(1))];
    }
    return node;
  };
  int operations = 0;
  for (const auto& [path, item] : doc["paths"].items()) {
    for (const auto& [method, op] : item.items()) {
      SCOPED_TRACE(method + " " + path);
      ++operations;
      std::string concrete = path;
      for (const auto& [name, value] : std::map<std::string, std::string>{
               {"{controller}", "line1"}, {"{channel}", "ring"}, {"{recipe}", "inspect"}}) {
        if (const auto at = concrete.find(name); at != std::string::npos)
          concrete.replace(at, name.size(), value);
      }
      if (method == "get" && path == "/api/events") {
        auto res = client_->Get(concrete.c_str(), [](const char*, std::size_t) { return false; });
        EXPECT_EQ(res.error(), httplib::Error::Canceled);  // it streams: the head came as 200
        continue;
      }
      // "~1" is the JSON pointer escape for "/", so this reads the key "application/json". An
      // operation without an example is sent an empty object.
      const auto example = op.value("/requestBody/content/application~1json/example"_json_pointer,
                                    nlohmann::json::object());
      auto res = method == "get"
                     ? client_->Get(concrete.c_str())
                     : client_->Post(concrete.c_str(), Auth(), Tessaran::Gateway::Dump(example),
                                     "application/json");
      ASSERT_TRUE(res);
      const std::string status = std::to_string(res->status);
      ASSERT_TRUE(op["responses"].contains(status)) << status << " " << res->body;
      const auto response = resolve(op["responses"][status]);
      auto schema = resolve(response["content"]["application/json"]["schema"]);
      const auto body = nlohmann::json::parse(res->body);
      // For a list the first element stands for all, and an empty list makes at(0) throw. `one`
      // has to be chosen before the next line replaces the array schema with that of its items.
      const auto& one = schema["type"] == "array" ? body.at(0) : body;
      if (schema["type"] == "array") schema = resolve(schema["items"]);
      // Checks that the required fields are present, not their types. A schema with no "required"
      // list checks nothing.
      for (const auto& field : schema["required"]) {
        EXPECT_TRUE(one.contains(field.get<std::string>())) << field << " in " << res->body;
      }
      EXPECT_EQ(status, "200") << res->body;
    }
  }
  // Counts the event stream too, as the increment comes before its `continue`. An operation added
  // to the file or removed from it must change this number.
  EXPECT_EQ(operations, 10);
  EXPECT_TRUE(schemas.contains("Outcome"));
  // And what it does not describe is not there.
  EXPECT_EQ(client_->Get("/api/controllers/line1/channels")->status, 404);
  // Sent without a token, and answered 401 rather than 404.
  EXPECT_EQ(client_->Delete("/api/controllers/line1")->status, 401);
}

}  // namespace
