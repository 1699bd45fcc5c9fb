// The station file: what a good one gives a host, and where every problem of a bad one is.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

namespace Tessaran {
namespace {

constexpr char kStation[] = R"(name = "line-a"

[controllers.line1]
address = "tcp://127.0.0.1:40001"
channels = { ring = 1, coax = 2 }

[controllers.bar]
address = "serial:/dev/ttyS9?baud=19200#7"
series = "PSB3"
checksum = false
connect_timeout_ms = 500
reply_timeout_ms = 200
writes = 2

[controllers.spot]
address = "tcp://[::1]:4001"
series = "pfbr"
unit = 8

[recipes.inspect]
line1 = { coax = 80, ring = 120, 3 = 7 }
spot = { 1 = 255 }

[recipes.dark]
bar = { 8 = 0 }

[gateway]
listen = "[::1]:9000"
token = "s3cret"
open_reads = false

[mqtt]
broker = "tcp://127.0.0.1:1883"
qos = 1
tls = { verify = true }
topics = ["a", "b"]
)";

TEST(Station, ReadsControllersInFileOrderWithTheirOptions) {
  const Station s = Station::Parse(kStation, "good.toml");
  EXPECT_EQ(s.name(), "line-a");
  ASSERT_EQ(s.controllers().size(), 3u);
  EXPECT_EQ(s.controllers()[0].name, "line1");
  EXPECT_EQ(s.controllers()[1].name, "bar");
  EXPECT_EQ(s.controllers()[2].name, "spot");

  // This controller gives only an address and labels, so the series, the checksum and the number
  // of writes are the defaults.
  const StationController& line1 = s.controllers()[0];
  EXPECT_EQ(line1.options.host, "127.0.0.1");
  EXPECT_EQ(line1.options.port, 40001);
  EXPECT_EQ(line1.options.series, ClsData::PowerSeriesPD3);
  EXPECT_EQ(line1.options.protocol, ClsData::ProtcolTcpIp);
  EXPECT_TRUE(line1.options.checksum);
  EXPECT_EQ(line1.options.writesPerCommand, ControllerOptions{}.writesPerCommand);
  // A controller's place is the line of its table header, not that of its first key.
  EXPECT_EQ(line1.place.line, 3);

  // The address alone supplies the device, the baud rate after the question mark and the ID after
  // the hash sign. The remaining values come from the keys of the table, and the address text
  // itself is kept unchanged.
  const StationController& bar = *s.FindController("bar");
  EXPECT_EQ(bar.options.serial.device, "/dev/ttyS9");
  EXPECT_EQ(bar.options.serial.baud, 19200u);
  EXPECT_EQ(bar.options.protocol, ClsData::ProtcolEia485);
  EXPECT_EQ(bar.options.id, 7);
  EXPECT_EQ(bar.options.series, ClsData::PowerSeriesPSB3);
  EXPECT_FALSE(bar.options.checksum);
  EXPECT_EQ(bar.options.connectTimeout, std::chrono::milliseconds(500));
  EXPECT_EQ(bar.options.replyTimeout, std::chrono::milliseconds(200));
  EXPECT_EQ(bar.options.writesPerCommand, 2);
  EXPECT_EQ(bar.address, "serial:/dev/ttyS9?baud=19200#7");

  const StationController& spot = *s.FindController("spot");
  // The brackets around an IPv6 address separate it from the port and are not part of the host.
  EXPECT_EQ(spot.options.host, "::1");
  EXPECT_EQ(spot.options.unit, ClsData::_8bit);
  // The series pfbr has a single channel, and with unit 8 its highest level is 255.
  EXPECT_EQ(spot.channelCount(), 1);
  EXPECT_EQ(spot.maxLevel(), 255);
  // An unknown name gives a null pointer, not an exception, so callers have to check before they
  // use the result.
  EXPECT_EQ(s.FindController("nobody"), nullptr);
}

TEST(Station, NamesChannelsByLabelOrNumber) {
  const Station s = Station::Parse(kStation);
  const StationController& line1 = *s.FindController("line1");
  // Labels match exactly, including upper and lower case, and a plain number works whether or not
  // that channel has a label. For this controller the numbers run from 1 to 8; everything else,
  // the empty text included, gives no channel.
  struct Case {
    const char* text;
    std::optional<int> channel;
  } cases[] = {{"ring", 1},
               {"coax", 2},
               {"3", 3},
               {"8", 8},
               {"9", std::nullopt},
               {"0", std::nullopt},
               {"Ring", std::nullopt},
               {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(line1.Channel(c.text), c.channel) << c.text;
  EXPECT_EQ(s.FindController("spot")->Channel("2"), std::nullopt);  // pfbr has one
}

TEST(Station, ReadsRecipesGatewayAndOtherTables) {
  const Station s = Station::Parse(kStation);
  ASSERT_EQ(s.recipes().size(), 2u);
  EXPECT_EQ(s.recipes()[0].name, "inspect");
  const StationRecipe& inspect = *s.FindRecipe("inspect");
  // Copied into tuples so that the whole list can be compared, and printed on failure, in one
  // step.
  std::vector<std::tuple<std::string, int, int>> levels;
  for (const StationLevel& l : inspect.levels) {
    levels.emplace_back(l.controller, l.channel, l.level);
  }
  // The file lists coax, ring and 3 for line1, but the levels come out by channel number: 1, 2, 3.
  // Labels have been turned into numbers by then.
  const std::vector<std::tuple<std::string, int, int>> expected = {
      {"line1", 1, 120}, {"line1", 2, 80}, {"line1", 3, 7}, {"spot", 1, 255}};
  EXPECT_EQ(levels, expected);
  // A level of 0 is an entry like any other; a recipe that switches a channel off must not lose
  // it.
  EXPECT_EQ(s.FindRecipe("dark")->levels.at(0).channel, 8);

  ASSERT_TRUE(s.gateway().has_value());
  EXPECT_EQ(s.gateway()->listen, "[::1]:9000");
  EXPECT_EQ(s.gateway()->token, "s3cret");
  EXPECT_FALSE(s.gateway()->openReads);

  // A table the station has no meaning for is kept for others to read. Nested values are stored
  // flat under dotted keys: verify inside tls becomes "tls.verify", and the second element of
  // topics becomes "topics.1", counting from 0.
  const StationTable* mqtt = s.Table("mqtt");
  ASSERT_NE(mqtt, nullptr);
  EXPECT_EQ(std::get<std::string>(mqtt->values.at("broker").value), "tcp://127.0.0.1:1883");
  EXPECT_EQ(mqtt->values.at("broker").place.line, 33);
  // std::get checks the stored type too and throws if the value was kept as something else.
  EXPECT_EQ(std::get<int64_t>(mqtt->values.at("qos").value), 1);
  EXPECT_TRUE(std::get<bool>(mqtt->values.at("tls.verify").value));
  EXPECT_EQ(std::get<std::string>(mqtt->values.at("topics.1").value), "b");
  // Tables that the station reads itself are not offered a second time in this way.
  EXPECT_EQ(s.Table("gateway"), nullptr);
  EXPECT_EQ(s.Table("controllers"), nullptr);
}

TEST(Station, TakesOtherTextAndEscapesInStrings) {
  // The escape is left for the TOML reader to decode, while the other characters stand in the text
  // as raw UTF-8, in a string and in a comment. The same letter U+00E9 written raw is refused in
  // the table of bad files below.
  const Station s = Station::Parse(
      "name = \"caf\\u00e9 \xEB\x9D\xBC\xEC\x9D\xB8\"  # \xEB\x9D\xBC\n"
      "[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n");
  EXPECT_EQ(s.name(), "caf\xC3\xA9 \xEB\x9D\xBC\xEC\x9D\xB8");
}

TEST(Station, GatewayDefaultsWhenTheTableSaysLittle) {
  const Station s = Station::Parse("[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n[gateway]\n");
  // An empty [gateway] table is enough to have a gateway, with every setting at its default;
  // without the table there is none, as the last check shows.
  ASSERT_TRUE(s.gateway().has_value());
  EXPECT_EQ(s.gateway()->listen, "127.0.0.1:8640");
  EXPECT_FALSE(s.gateway()->token.has_value());
  EXPECT_TRUE(s.gateway()->openReads);
  EXPECT_FALSE(Station::Parse("[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n").gateway());
}

struct BadCase {
  // A view carries its own length, which lets one of the cases contain a zero byte.
  std::string_view text;
  int line;
  int column;
  const char* message;  // a part of it
};

constexpr char kOk[] = "[controllers.ok]\naddress = \"tcp://127.0.0.1:40001\"\n";

// Each bad file's first problem, at its place.
TEST(Station, EveryProblemHasItsLineAndColumn) {
  const BadCase cases[] = {
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nseries = \n", 3, 10, "value"},
      {"[controllers.a]\naddress = \"udp://x\"\n", 1, 1, "address 'udp://x'"},
      {"[controllers.a]\nseries = \"pd3\"\n", 1, 1, "controller 'a': address is missing"},
      {"[controllers.a]\naddress = 5\n", 2, 11, "address must be an address text"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nseries = \"pd9\"\n", 1, 1,
       "series 'pd9' is none of pd3, psb3, pscc, pfbr"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nwrites = 11\n", 3, 10,
       "writes must be from 1 to 10, not 11"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nreply_timeout_ms = \"1s\"\n", 3, 20,
       "reply_timeout_ms must be a whole number"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nunit = 8\n", 3, 8,
       "unit applies only to series pfbr"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1#3\"\nseries = \"pfbr\"\n", 1, 1,
       "pfbr takes no #ID"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nadress = \"x\"\n", 3, 1,
       "controller 'a': unknown key 'adress'"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nchannels = { ring = 9 }\n", 3, 21,
       "channel label 'ring' must be a channel from 1 to 8"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nchannels = { 3 = 1 }\n", 3, 14,
       "channel label '3' must start with a letter"},
      {"[controllers.\"a@b\"]\naddress = \"tcp://127.0.0.1:1\"\n", 1, 14, "controller name 'a@b'"},
      {"name = \"x\"\n", 1, 1, "no [controllers.NAME] table"},
      {"name = \"x\"\n\n[controllers]\n", 3, 1, "no [controllers.NAME] table"},
      {"controllers = {}\n", 1, 15, "no [controllers.NAME] table"},
      {"speed = 3\n[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n", 1, 1,
       "unknown key 'speed'"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n[recipes.r]\nb = { 1 = 3 }\n", 4, 1,
       "recipe 'r': no controller is named 'b'"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n[recipes.r]\na = { ring = 3 }\n", 4, 7,
       "controller 'a' has no channel 'ring'"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n[recipes.r]\na = { 2 = 256 }\n", 4, 11,
       "the level of 2@a must be a number from 0 to 255"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n[gateway]\nlisten = \"nowhere\"\n", 4, 10,
       "gateway: listen 'nowhere' must be host:port"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n[gateway]\ntoken = \"\"\n", 4, 9,
       "token must not be empty"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n[gateway]\nopen = true\n", 4, 1,
       "gateway: unknown key 'open'"},
      // Characters the TOML reader cannot take safely, wherever they stand.
      {"name = \"caf\xC3\xA9\"\n", 1, 12, "character U+00E9 cannot be read here"},
      {"[controllers.a]\n  \xCB\x97 address = 1\n", 2, 3, "character U+02D7"},
      {std::string_view("name = \"a\"\n[\n\0]\n", 15), 3, 1, "control character U+0000"},
      {"name = \"a\x01\"\n", 1, 10, "control character U+0001"},
      // Breaks an assumption of the TOML reader.
      {"[(controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n", 1, 1, "it is not TOML"},
  };
  for (const BadCase& c : cases) {
    try {
      (void)Station::Parse(c.text, "bad.toml");
      // Records the failure and goes on, so one accepted file does not hide the results of the
      // cases after it.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const StationFileError& e) {
      // Has to stop the test, because front() below must not be called on an empty list.
      ASSERT_FALSE(e.problems().empty());
      const StationProblem& p = e.problems().front();
      EXPECT_EQ(p.file, "bad.toml") << c.text;
      EXPECT_EQ(p.place.line, c.line) << c.text << "\n" << e.what();
      EXPECT_EQ(p.place.column, c.column) << c.text << "\n" << e.what();
      EXPECT_NE(p.message.find(c.message), std::string::npos) << c.text << "\n" << e.what();
      // Searching backwards from position 0 can match only at the very start, so this checks the
      // prefix, for example "bad.toml:3:".
      EXPECT_EQ(p.ToString().rfind("bad.toml:" + std::to_string(c.line) + ":", 0), 0u);
    }
  }
}

TEST(Station, ListsEveryProblemInFileOrder) {
  const std::string text =
      std::string(kOk) + "series = \"x\"\nwrites = 0\n[recipes.r]\nok = { 9 = 1 }\nno = {}\n";
  try {
    (void)Station::Parse(text, "many.toml");
    FAIL() << "accepted";
  } catch (const StationFileError& e) {
    std::vector<int> lines;
    for (const StationProblem& p : e.problems()) lines.push_back(p.place.line);
    // The bad series is reported at the controller's header, hence 1 and not 3. One bad entry does
    // not end the reading; the recipe's problems are listed too.
    EXPECT_EQ(lines, (std::vector<int>{1, 4, 6, 7}));
    EXPECT_NE(std::string(e.what()).find("many.toml:7:1: recipe 'r': no controller is named 'no'"),
              std::string::npos)
        << e.what();
  }
}

// Gives each test a directory of its own and makes it the current one, because the search for a
// station file also looks there.
class StationFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number in the name keeps test programs running at the same time out of each
    // other's files.
    dir_ =
        std::filesystem::temp_directory_path() / ("tessaran-station-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "config" / "tessaran");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // Runs even after a failed assertion. It leaves the directory before removing it, and clears
  // both variables so that the next test starts without them.
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    ::unsetenv("TESSARAN_STATION");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void Write(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream is closed with this statement, so the file is complete when the caller
    // loads it.
    std::ofstream(file) << text;
  }
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

TEST_F(StationFiles, LoadsAFileAndNamesItInProblems) {
  Write(dir_ / "s.toml", kOk);
  EXPECT_EQ(Station::Load(dir_ / "s.toml").controllers().at(0).name, "ok");
  // The source is the path exactly as it was given to Load.
  EXPECT_EQ(Station::Load(dir_ / "s.toml").source(), (dir_ / "s.toml").string());
  try {
    (void)Station::Load(dir_ / "missing.toml");
    FAIL() << "loaded a missing file";
  } catch (const StationFileError& e) {
    // A file that cannot be read has no place to point at, so line and column are both 0.
    EXPECT_NE(std::string(e.what()).find("missing.toml:0:0: cannot read"), std::string::npos);
  }
}

// Goes from the weakest source to the strongest. Each step adds one and leaves the earlier ones in
// place, so each result shows that the new source wins over those before it.
TEST_F(StationFiles, FindsTheFileInItsOrder) {
  ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  // The configuration directory exists, but there is no file in it yet.
  EXPECT_EQ(Station::Find(), std::nullopt);
  Write(dir_ / "config" / "tessaran" / "station.toml", kOk);
  EXPECT_EQ(Station::Find(), dir_ / "config" / "tessaran" / "station.toml");
  Write(dir_ / "tessaran.toml", kOk);
  // The file in the current directory is returned as a relative path, not joined to the directory.
  EXPECT_EQ(Station::Find(), std::filesystem::path("tessaran.toml"));
  ::setenv("TESSARAN_STATION", "/from/env.toml", 1);
  // Neither this file nor given.toml below is ever created: a path from the variable or from the
  // caller is returned without checking that it exists.
  EXPECT_EQ(Station::Find(), std::filesystem::path("/from/env.toml"));
  EXPECT_EQ(Station::Find("given.toml"), std::filesystem::path("given.toml"));
}

}  // namespace
}  // namespace Tessaran
