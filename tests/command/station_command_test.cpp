// The command at a station: named controllers from a station file, channel lists, batches on
// one connection, recipes, JSON, timing options and the live view, against a station of
// simulated controllers: a PD3 and a PFBR on TCP, and two PD3s on one pty bus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulator/pty_server.h"
#include "simulator/server.h"
#include "support/run_process.h"
#include "support/terminal_process.h"

#if defined(TESSARAN_CLI)

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
namespace Sim = Tessaran::Simulator;
using tessaran_test::ProcessResult;

// Runs the built command as a child process against simulated controllers and judges it from
// outside, by exit status, printed text and what the simulators recorded. The fixture's members
// start the simulators first, then SetUp writes a station file holding their ports and pty path,
// and Cli passes that file to the command. GoogleTest builds a new fixture for each test, so
// levels and counters start afresh there but carry over between the commands inside one test. The
// statuses expected are 0 for success, 1 for a refusal or a faulty file under station check, 2 for
// no answer or connection, and 64 for a usage error.
Sim::Options Tcp(ClsData::PowerType series) {
  Sim::Options o;
  // Port 0 lets the system pick a free port, so parallel runs do not collide. The number is known
  // only once the server exists, and is read back with port().
  o.port = 0;
  o.controller.series = series;
  return o;
}

Sim::PtyOptions Bus() {
  Sim::PtyOptions o;
  // The IDs must match the "#3" and "#4" that StationText appends to the pty path.
  o.ids = {3, 4};
  return o;
}

// Splits at newlines so that tests can count and index outcome lines. A final newline adds no
// empty entry, but blank lines inside the text are kept: "a\n\nb\n" gives "a", "" and "b". Empty
// text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    // Without a further newline, end is npos and the length is huge, and substr cuts it to the
    // rest of the text.
    lines.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

class StationCommand : public testing::Test {
 protected:
  void SetUp() override {
    // Process ID and test name together keep tests that run at the same time out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("tessaran-cli-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The directory must exist before this write, and StationText needs the simulators running,
    // which holds because members are built before SetUp.
    station_ = Write("station.toml", StationText());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The PFBR simulator works with 10 bits, and "odd" says 8: its frames are refused.
  std::string StationText() const {
    // The order of the tables matters: the test for all controllers expects its outcomes in this
    // order. "odd" shares the port of "spot", so both reach the same simulator, and "dead" relies
    // on nothing listening on port 1. A controller added here also changes the count that station
    // check is expected to print.
    return "name = \"test\"\n"
           "[controllers.line1]\naddress = \"tcp://127.0.0.1:" +
           std::to_string(line1_.port()) +
           "\"\nchannels = { ring = 1, coax = 2 }\n"
           "[controllers.spot]\naddress = \"tcp://127.0.0.1:" +
           std::to_string(spot_.port()) +
           "\"\nseries = \"pfbr\"\n"
           "[controllers.odd]\naddress = \"tcp://127.0.0.1:" +
           std::to_string(spot_.port()) +
           "\"\nseries = \"pfbr\"\nunit = 8\n"
           "[controllers.bar]\naddress = \"serial:" +
           bus_.path() +
           "#3\"\nreply_timeout_ms = 300\n"
           "[controllers.bar4]\naddress = \"serial:" +
           bus_.path() +
           "#4\"\n"
           "[controllers.dead]\naddress = \"tcp://127.0.0.1:1\"\n"
           "[recipes.inspect]\nline1 = { ring = 120, coax = 80 }\nspot = { 1 = 200 }\n"
           "bar = { 2 = 7 }\nbar4 = { 5 = 9 }\n";
  }

  // Writing an existing name replaces its content, which the loop over faulty station files uses.
  std::filesystem::path Write(const std::string& name, const std::string& text) const {
    std::filesystem::path file = dir_ / name;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a child process opens the file.
    std::ofstream(file) << text;
    return file;
  }

  // Puts the station option in front of the given arguments. Tests that need another station file,
  // or none, call RunProcess directly.
  ProcessResult Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--station", station_.string()});
    return tessaran_test::RunProcess(TESSARAN_CLI, args);
  }

  // Channels count from 1 and the container from 0. A channel out of range, 0 included, makes at()
  // throw and fails the test instead of reading a wrong level.
  int Level(const Sim::Server& s, int channel) const {
    return s.state().channels.at(static_cast<std::size_t>(channel - 1)).level;
  }
  // As Level, for the controller with this ID on the bus.
  int BusLevel(int id, int channel) const {
    return bus_.state(id).channels.at(static_cast<std::size_t>(channel - 1)).level;
  }

  // These three are built before SetUp and destroyed after TearDown, so their ports stay valid for
  // every command a test runs.
  Sim::Server line1_{Tcp(ClsData::PowerSeriesPD3)};
  Sim::Server spot_{Tcp(ClsData::PowerSeriesPFBR)};
  Sim::PtyServer bus_{Bus()};
  std::filesystem::path dir_;
  std::filesystem::path station_;
};

TEST_F(StationCommand, NamesAControllerAndItsChannels) {
  auto r = Cli({"set", "120", "ring@line1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("decision  ○"), std::string::npos) << "one command keeps its form";
  EXPECT_EQ(Level(line1_, 1), 120);

  // The list mixes a label with a range: "coax" is channel 2 in the station file and "4-5" gives 4
  // and 5, so three frames go out and channel 3 must stay at 0.
  r = Cli({"set", "50", "--controller", "line1", "-c", "coax,4-5"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With more than one outcome the output changes to one line each, led by controller name and
  // channel, in the order of the list.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"line1 2 set 50: ○ OK", "line1 4 set 50: ○ OK",
                                                    "line1 5 set 50: ○ OK"}));
  for (const int ch : {2, 4, 5}) EXPECT_EQ(Level(line1_, ch), 50) << ch;
  EXPECT_EQ(Level(line1_, 3), 0);
  // Two command lines have run against line1 so far, the second with three channels, so a
  // connection for each channel would give 4 here.
  EXPECT_EQ(line1_.counters().connectionsAccepted, 2U) << "one connection per command line";

  r = Cli({"set", "33", "all@bar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 8U);
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(BusLevel(3, ch), 33) << ch;
  EXPECT_EQ(BusLevel(4, 1), 0) << "the other controller of the bus is left alone";

  r = Cli({"status", "-c", "all", "@line1"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Lines(r.out).size(), 8U) << r.out;
  // Index 1 is channel 2, and its 50 was set by the second command above; the simulator keeps
  // levels between connections.
  EXPECT_NE(Lines(r.out)[1].find("(level 50, continuous, off)"), std::string::npos) << r.out;
}

TEST_F(StationCommand, RefusesNamesAndListsItCannotUse) {
  // A command line that must be refused, and a fragment of the message expected on standard error.
  // Several cases sit just past a limit: channel 2 where only 1 exists, 10 retries where 9 is the
  // most, and 2h, which is 7200 s against a limit of 3600 s.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"set", "1", "@nobody"}, "has no controller 'nobody'"},
      {{"set", "1", "ring@spot"}, "controller 'spot' has no channel labelled 'ring'"},
      {{"set", "1", "2@spot"}, "channel must be from 1 to 1, not 2"},
      {{"set", "1", "@line1", "--port", "40001"},
       "option --port does not apply to a controller of the station file"},
      {{"set", "1", "@line1", "-A"}, "--all-controllers names every controller"},
      {{"overcurrent", "2@line1"}, "overcurrent has no per-channel form"},
      {{"set", "1", "-c", "5-2", "@line1"}, "channel range '5-2' runs backwards"},
      {{"status", "@line1", "--timeout", "0"}, "timeout must be from 1 ms to 3600 s"},
      {{"status", "@line1", "--retries", "10"}, "retries must be from 0 to 9, not 10"},
      {{"status", "@line1", "--connect-timeout", "2h"}, "connect-timeout must be from 1 ms"},
      {{"set", "1", "@line1", "--keep-going"}, "option --keep-going does not apply to set"},
  };
  for (const Case& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, 64) << c.args[2] << r.out;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    // Standard output stays empty, so a script reading outcomes never mistakes a usage error for
    // one.
    EXPECT_EQ(r.out, "");
  }
  // Checked once after the loop: none of the refused command lines got as far as opening a
  // connection to line1.
  EXPECT_EQ(line1_.counters().connectionsAccepted, 0U);
}

TEST_F(StationCommand, AllControllersAtOnceInStationOrder) {
  const auto r = Cli({"--all-controllers", "set", "9", "-c", "1", "-k"});
  // -k is refused: one command line is no batch.
  EXPECT_EQ(r.status, 64);
  const auto all = Cli({"-A", "overcurrent"});
  EXPECT_EQ(all.status, 2) << "the dead controller has no connection";
  // The vector fixes both content and order. "odd" is declared as pfbr too, so it is missing for
  // the same reason as "spot".
  EXPECT_EQ(Lines(all.out),
            (std::vector<std::string>{"line1 overcurrent: ○ OK 정상 (normal)",
                                      "bar overcurrent: ○ OK 정상 (normal)",
                                      "bar4 overcurrent: ○ OK 정상 (normal)",
                                      "dead overcurrent: cannot connect to 127.0.0.1:1 "
                                      "(connection refused)"}))
      << "spot (pfbr) has no over-current command and is left out";
  const auto set = Cli({"set", "11", "-A"});
  // The worst outcome decides the status: "dead" gives 2 although the controllers checked below
  // took the level.
  EXPECT_EQ(set.status, 2);
  EXPECT_EQ(Level(line1_, 1), 11);
  // This level comes through the "spot" entry. "odd" addresses the same simulator, but its frames
  // are refused and change nothing.
  EXPECT_EQ(Level(spot_, 1), 11);
  EXPECT_EQ(BusLevel(3, 1), 11);
  EXPECT_EQ(BusLevel(4, 1), 11);
}

TEST_F(StationCommand, RecipeSetsEveryControllerAndReportsEachChannel) {
  const auto r = Cli({"recipe", "inspect"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Outcomes follow the order of the recipe and show channel numbers, not labels: ring = 120
  // appears as "line1 1 set 120".
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"line1 1 set 120: ○ OK", "line1 2 set 80: ○ OK",
                                                    "spot 1 set 200: ○ OK", "bar 2 set 7: ○ OK",
                                                    "bar4 5 set 9: ○ OK"}));
  EXPECT_EQ(Level(line1_, 1), 120);
  EXPECT_EQ(Level(line1_, 2), 80);
  EXPECT_EQ(Level(spot_, 1), 200);
  EXPECT_EQ(BusLevel(3, 2), 7);
  EXPECT_EQ(BusLevel(4, 5), 9);
  // An unknown recipe counts as a usage error, like an unknown controller.
  EXPECT_EQ(Cli({"recipe", "nothing"}).status, 64);
}

TEST_F(StationCommand, BatchRunsOnOneConnectionAndStopsAtAFailure) {
  const auto batch = Write("batch.txt",
                           "# warm-up\n"
                           "set 10 ring@line1\n"
                           "\n"
                           "status -c ring,coax @line1   # both\n"
                           "set 50 @odd\n"
                           "set 20 ring@line1\n");
  auto r = Cli({"run", batch.string()});
  EXPECT_EQ(r.status, 1) << "a refusal is the worst outcome";
  // One outcome for the first set, two for the status of two channels and one for the refusal make
  // 4; the last set is not reached.
  EXPECT_EQ(Lines(r.out).size(), 4U) << r.out;
  EXPECT_NE(Lines(r.out).back().find("odd 1 set 50: × NG"), std::string::npos) << r.out;
  EXPECT_EQ(Level(line1_, 1), 10) << "the line after the failure did not run";
  // Both line1 commands of the batch went over the same connection.
  EXPECT_EQ(line1_.counters().connectionsAccepted, 1U);

  r = Cli({"run", batch.string(), "--keep-going", "--json"});
  EXPECT_EQ(r.status, 1);
  // With --keep-going the last set runs as well, which gives the fifth outcome and moves the level
  // from 10 to 20. The status stays 1, since a later success does not hide the refusal.
  EXPECT_EQ(Lines(r.out).size(), 5U) << r.out;
  EXPECT_EQ(Level(line1_, 1), 20);
  // Index 3 is the fourth outcome, while its "line" key holds 5, the place in the batch file.
  EXPECT_NE(Lines(r.out)[3].find("\"line\":5,"), std::string::npos) << r.out;

  const auto dead = Write("dead.txt", "set 1 @dead\nset 2 @line1\n");
  r = Cli({"run", dead.string(), "-k"});
  EXPECT_EQ(r.status, 2) << "no answer is worse than a refusal";
  // The command after the dead controller still ran and printed its own outcome, yet its success
  // does not lower the status.
  EXPECT_EQ(Lines(r.out).size(), 2U) << r.out;
}

TEST_F(StationCommand, BatchLinesAreCheckedBeforeAnythingIsSent) {
  // The first line is valid and only the second is wrong. The whole file has to be read before the
  // first command goes out, or line1 would already have been changed.
  const auto bad = Write("bad.txt", "set 1 @line1\nset 1 @line1 --bogus\n");
  auto r = Cli({"run", bad.string()});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, "tessaran: " + bad.string() + ":2: unknown option '--bogus'\n");
  const auto quote = Write("quote.txt", "set 1 \"@line1\n");
  r = Cli({"run", quote.string()});
  EXPECT_EQ(r.err, "tessaran: " + quote.string() + ":1: a quote is not closed\n");
  // Covers both faulty files above, and must stand before the next command, which does connect to
  // line1.
  EXPECT_EQ(line1_.counters().connectionsAccepted, 0U);

  // Standard input, and options of the run line passed on to every line.
  r = tessaran_test::RunProcess(
      "/bin/sh", {"-c", "printf 'set 3\\nset 4 -c 2\\n' | \"$0\" run - --port \"$1\"", TESSARAN_CLI,
                  std::to_string(line1_.port())});
  EXPECT_EQ(r.status, 0) << r.err;
  // "set 3" names no channel and lands on channel 1. Neither line names a controller, so both
  // reach the simulator through the port given once after "run -".
  EXPECT_EQ(Level(line1_, 1), 3);
  EXPECT_EQ(Level(line1_, 2), 4);
}

TEST_F(StationCommand, AThousandCommandsShareOneConnection) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    // Levels wrap at 256 to stay within 0 to 255, and channels cycle from 1 to 8.
    text += "set " + std::to_string(i % 256) + " -c " + std::to_string(i % 8 + 1) + " @line1\n";
  }
  const auto r = Cli({"run", Write("k.txt", text).string(), "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 1000U);
  EXPECT_EQ(line1_.counters().connectionsAccepted, 1U);
  // Exactly one frame for each command: a repeated write would push this above 1000.
  EXPECT_EQ(line1_.counters().commandsReceived, 1000U);
  // The last command has i = 999: 999 % 8 + 1 is channel 8, and 999 % 256 is level 231.
  EXPECT_EQ(Level(line1_, 8), 999 % 256);
}

// On a terminal a batch longer than a second shows how far it is, and takes the line away.
TEST_F(StationCommand, BatchShowsProgressOnATerminal) {
  Sim::Options slow = Tcp(ClsData::PowerSeriesPD3);
  // 150 commands at 10 ms each take at least 1.5 s, enough to pass the second after which progress
  // appears. Fewer commands or a shorter delay could end the batch before that.
  slow.faults.replyDelay = 10ms;
  Sim::Server server(slow);
  std::string text;
  for (int i = 0; i < 150; ++i) text += "set " + std::to_string(i % 256) + "\n";
  tessaran_test::TerminalProcess run(TESSARAN_CLI, {"run", Write("slow.txt", text).string(),
                                                    "--port", std::to_string(server.port())});
  EXPECT_EQ(run.Wait(30s), 0) << run.output();
  const std::string& out = run.output();
  EXPECT_NE(out.find("/150]"), std::string::npos) << out;
  for (std::size_t at = out.find("/150]"); at != std::string::npos;
       at = out.find("/150]", at + 1)) {
    // "/150]" is 5 characters long, so at + 5 is what follows the counter. It must be a carriage
    // return and the sequence that erases to the end of the line, 4 characters together, before
    // anything else is printed.
    EXPECT_EQ(out.compare(at + 5, 4, "\r\x1b[K"), 0)
        << "an outcome line ran into the progress: " << out;
  }
  EXPECT_EQ(out.substr(out.size() - 4), "\r\x1b[K") << "the progress line is taken away at the end";
  // Off a terminal there is none.
  const auto piped =
      Cli({"run", (dir_ / "slow.txt").string(), "--port", std::to_string(server.port())});
  EXPECT_EQ(piped.status, 0);
  // Progress must be absent from both streams, so standard error is checked for being empty and
  // standard output for the opening bracket.
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find('['), std::string::npos);
}

// Every outcome line is one JSON object with the documented keys and their types.
TEST_F(StationCommand, JsonLinesParseWithTheirKeys) {
  const auto r = Cli({"status", "-c", "1,2", "@line1", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Python keeps the order of keys, so comparing list(o) with keys checks their order as well as
  // their presence. A failed assert ends the script with a non-zero status and its text in err.
  const char* check = R"(
import json, sys
keys = ["controller", "link", "channel", "command", "line", "frame", "reply", "accepted",
        "error", "failure", "comment", "decision", "writes", "elapsed_ms", "values"]
for text in sys.argv[1].splitlines():
    o = json.loads(text)
    assert list(o) == keys, list(o)
    assert isinstance(o["elapsed_ms"], float) and o["error"] is None and o["failure"] is None
    v = o["values"]
    print(o["controller"], o["channel"], o["command"], o["accepted"], o["writes"],
          o["frame"].endswith("\r\n"), v["level"], v["light_mode"], v["on"])
)";
  // Gives channel 2 a level other than 0, so the two objects read next can be told apart.
  Cli({"set", "70", "coax@line1"});
  const auto again = Cli({"status", "-c", "1,2", "@line1", "--json"});
  const auto parsed = tessaran_test::RunProcess("/usr/bin/python3", {"-c", check, again.out});
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.out,
            "line1 1 status True 1 True 0 continuous False\n"
            "line1 2 status True 1 True 70 continuous False\n");

  const char* failure = R"(
import json, sys
o = json.loads(sys.argv[1])
print(o["accepted"], o["error"]["code"], bool(o["error"]["message"]), o["failure"], o["reply"])
)";
  const auto dead = Cli({"status", "@dead", "--json"});
  EXPECT_EQ(dead.status, 2);
  const auto f = tessaran_test::RunProcess("/usr/bin/python3", {"-c", failure, dead.out});
  // The space before the newline is the separator print puts before an empty reply; a null reply
  // would print "None" instead.
  EXPECT_EQ(f.out, "False 120 True cannot connect to 127.0.0.1:1 (connection refused) \n") << f.err;
}

TEST_F(StationCommand, TimeoutAndRetriesSetTheWrites) {
  Sim::Options slow = Tcp(ClsData::PowerSeriesPD3);
  // The delay must lie above all the short waits together and below the patient one: three waits
  // of 50 ms end at about 150 ms, and 1.5 s leaves ample room for a reply at 400 ms.
  slow.faults.replyDelay = 400ms;
  Sim::Server server(slow);
  const std::string port = std::to_string(server.port());
  const char* writes =
      "import json,sys; o=json.loads(sys.argv[1]); print(o['writes'], o['failure'])";
  // Retries come on top of the first write, so 0 retries make 1 write and 2 make 3.
  for (const auto& [retries, expected] : {std::pair{"0", "1"}, std::pair{"2", "3"}}) {
    const auto r = Cli({"status", "-c", "1", "--port", port, "--timeout", "50", "--retries",
                        retries, "--connect-timeout", "2s", "--json"});
    EXPECT_EQ(r.status, 2);
    const auto w = tessaran_test::RunProcess("/usr/bin/python3", {"-c", writes, r.out});
    EXPECT_EQ(w.out, std::string(expected) + " no reply (Timeout)\n") << r.out << w.err;
  }
  const auto patient = Cli({"status", "--port", port, "-t", "1.5s", "-q"});
  EXPECT_EQ(patient.status, 0) << patient.err;
}

// A faulty station file, and the text that must directly follow the file's path in the message.
struct BadFile {
  const char* text;
  const char* line;
};

TEST_F(StationCommand, StationCheckGivesLineAndColumnOfEveryProblem) {
  auto r = Cli({"station", "check"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Six controllers include "dead": the check passes although nothing answers at that address.
  EXPECT_EQ(r.out, station_.string() + ": 6 controllers, 1 recipe\n");
  // Columns count from 1 and point at the value, not the key: in "writes = 0" the 0 is in column
  // 10, and in "a = { 2 = 300 }" the 300 starts in column 11. The case with two problems must stay
  // last, because the checks after the loop use its output and its file.
  const BadFile cases[] = {
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nwrites = 0\n",
       ":3:10: controller 'a': writes must be from 1 to 10, not 0\n"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\n", ":2:"},
      {"[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\n[recipes.r]\na = { 2 = 300 }\nb = {}\n",
       ":4:11: recipe 'r': the level of 2@a must be a number from 0 to 255\n"},
  };
  for (const BadFile& c : cases) {
    const auto file = Write("bad.toml", c.text);
    r = tessaran_test::RunProcess(TESSARAN_CLI, {"station", "check", "--station", file.string()});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 only matches at the start, so the message must begin with the path and
    // the position.
    EXPECT_EQ(r.err.rfind(file.string() + c.line, 0), 0U) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_NE(r.err.find(":5:1: recipe 'r': no controller is named 'b'"), std::string::npos)
      << "every problem, not only the first: " << r.err;
  // A command that needs the file names its problems too, as a usage error.
  r = tessaran_test::RunProcess(TESSARAN_CLI,
                                {"set", "1", "@a", "--station", (dir_ / "bad.toml").string()});
  // The same faulty file gives 1 under station check, whose result it is, but 64 here, where it
  // prevents the command from running.
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.err.find("bad.toml:4:11:"), std::string::npos) << r.err;
}

TEST_F(StationCommand, StationFileIsFoundThroughTheEnvironment) {
  ::setenv("TESSARAN_STATION", station_.c_str(), 1);
  // Runs without Cli, whose --station option would name the file directly and leave the variable
  // untested.
  const auto r = tessaran_test::RunProcess(TESSARAN_CLI, {"set", "77", "coax@line1"});
  ::unsetenv("TESSARAN_STATION");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Level(line1_, 2), 77);
}

TEST_F(StationCommand, WatchPrintsPlainRoundsWhenNotATerminal) {
  Cli({"set", "42", "coax@line1"});
  Cli({"set", "5", "@spot"});
  const auto r = Cli({"watch", "line1", "spot", "bar4", "--interval", "100", "--count", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequences off a terminal";
  const std::vector<std::string> lines = Lines(r.out);
  int rounds = 0;
  // Counts the lines that start with "# ", of which each round prints one.
  for (const std::string& l : lines) rounds += l.rfind("# ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(rounds, 2);
  // A header, 8 + 1 + 8 rows and a blank line each round.
  ASSERT_EQ(lines.size(), 2U * (2 + 17 + 1)) << r.out;
  EXPECT_EQ(lines[1].rfind("controller", 0), 0U);
  // Rows start at index 2, so index 3 is channel 2 of line1 with the level set above. The exact
  // spaces pin the column widths.
  EXPECT_EQ(lines[3].substr(0, 42), "line1       2   42     continuous  off    ") << r.out;
  EXPECT_NE(lines[3].find("normal"), std::string::npos);
  // Two head lines and the 8 rows of line1 come first, which puts the single row of "spot" at
  // index 10.
  EXPECT_EQ(lines[10].substr(0, 18), "spot        1   5 ") << r.out;
}

TEST_F(StationCommand, WatchRedrawsInPlaceOnATerminalAndEndsOnCtrlC) {
  tessaran_test::TerminalProcess watch(TESSARAN_CLI, {"watch", "--station", station_.string(),
                                                      "line1", "dead", "--interval", "100"});
  // Cursor to the top left, then clear the screen: the start of every redraw.
  const std::string redraw = "\x1b[H\x1b[2J";
  ASSERT_TRUE(watch.WaitFor(redraw, 3, 10s)) << watch.output();
  EXPECT_NE(watch.output().find("cannot connect to 127.0.0.1:1"), std::string::npos)
      << "the last error of the dead controller";
  EXPECT_NE(watch.output().find("\x1b[?25l"), std::string::npos) << "cursor hidden";
  // The character a terminal sends for Ctrl-C. Watch has no --count here, so this is what ends it,
  // and it must end with status 0.
  watch.Type("\x03");
  EXPECT_EQ(watch.Wait(10s), 0) << watch.output();
  const std::string& out = watch.output();
  // Takes everything from the last escape character on, so the check also fails if any text
  // follows the sequence that shows the cursor.
  EXPECT_EQ(out.substr(out.rfind('\x1b')), "\x1b[?25h") << "the cursor is back at the end";
  EXPECT_EQ(out.find("\n# "), std::string::npos) << "no plain rounds on a terminal";
}

}  // namespace

#endif
