// The session and the tessaran command against the controller simulator on loopback.
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <chrono>
#include <string>
#include <vector>

#include "simulator/pty_server.h"
#include "simulator/server.h"
#include "support/fake_controller.h"
#include "support/recorders.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::ManagementMain;
using Tessaran::MessageLoop;
namespace Sim = Tessaran::Simulator;

// Port 0 lets the system pick a free port, which the tests read back with server.port(), so they
// need no fixed port number.
Sim::Options Loopback(Sim::ControllerConfig config = {}, Sim::Faults faults = {}) {
  Sim::Options options;
  options.port = 0;
  options.controller = config;
  options.faults = faults;
  return options;
}

// Waits up to five seconds for a running total, not for new replies: a caller expecting its third
// reply passes 3. A higher count also passes.
bool RepliesSent(const Sim::Server& server, uint64_t n) {
  return server.WaitFor([n](const Sim::Counters& c) { return c.repliesSent >= n; }, 5000ms);
}

// The recorders are fixture members, so they are in place before a test body creates its session
// and are removed only after that session is gone.
class SessionEndToEnd : public testing::Test {
 protected:
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput out;
};

TEST_F(SessionEndToEnd, SetsEveryChannelOfTheController) {
  Sim::Server server(Loopback());
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", server.port()));
  for (int ch = 0; ch < ClsData::kChannels; ++ch) {
    // The levels differ by channel (20 for channel 0, 21 for channel 1), so a command that reached
    // the wrong channel would show up in the final comparison.
    ASSERT_TRUE(session.SetValue(ch, 20 + ch));
    ASSERT_TRUE(RepliesSent(server, static_cast<uint64_t>(ch + 1)));
    // The reply's echo: it has been read and checked before the next command goes.
    ASSERT_TRUE(MessageLoop::RunUntil(
        [&] { return out.Console().size() >= static_cast<std::size_t>(2 * (ch + 1)); }, 5s));
  }
  const Sim::ControllerState state = server.state();
  for (int ch = 0; ch < ClsData::kChannels; ++ch) EXPECT_EQ(state.channels[ch].level, 20 + ch);
  EXPECT_TRUE(session.DisConnect());
  EXPECT_EQ(boxes.Count(), 0U);
}

// SetValue returns true although the controller refuses level 300: the refusal arrives later and
// shows only in the console echo, while the level stays at 0.
TEST_F(SessionEndToEnd, RefusedLevelLooksLikeSuccessToTheHostAndChangesNothing) {
  Sim::Server server(Loopback());
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", server.port()));
  ASSERT_TRUE(session.SetValue(0, 300));
  ASSERT_TRUE(RepliesSent(server, 1));
  // "@00N03" adds up to 0x151, hence the checksum 51. The entry ends in the reply's own CR LF plus
  // one more line feed from the echo.
  EXPECT_TRUE(out.WaitForConsole("@00N0351\r\n\n", 5s)) << "the controller's refusal";
  EXPECT_EQ(server.state().channels[0].level, 0);
}

TEST_F(SessionEndToEnd, UnansweredCommandEndsAfterItsRetries) {
  Sim::Faults silent;
  // Dropping one reply in every one leaves the host without any answer.
  silent.dropEvery = 1;
  Sim::Server server(Loopback({}, silent));
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", server.port()));
  ASSERT_TRUE(session.SetValue(1, 9));
  // Runs this thread's message loop while waiting, so its timers can tick. The empty check comes
  // first because back() needs at least one entry.
  EXPECT_TRUE(MessageLoop::RunUntil(
      [&] { return !out.Console().empty() && out.Console().back() == "재시도 횟수:03\n"; }, 10s));
  // Three arrivals in total, the first transmission included, even though the last console line
  // counts up to 03.
  EXPECT_EQ(server.counters().commandsReceived, 3U);
  EXPECT_EQ(boxes.Count(), 0U);
}

#ifdef TESSARAN_CLI

// Takes the arguments by value because it may append to them. Port 0 means no --port is added, for
// commands that work offline, name their own address or are meant to fail on their arguments.
tessaran_test::ProcessResult Cli(std::vector<std::string> args, uint16_t port = 0) {
  if (port != 0) {
    args.emplace_back("--port");
    args.push_back(std::to_string(port));
  }
  return tessaran_test::RunProcess(TESSARAN_CLI, args);
}

// One run of the command: how the simulator is set up, what is typed, and what must come back. The
// port is missing from args because Cli adds the one the simulator got.
struct CommandCase {
  const char* name;
  Sim::ControllerConfig controller;
  bool silent;  // the simulator answers nothing
  std::vector<std::string> args;
  int status;
  std::string shows;  // expected in standard output (or error, when nothing was answered)
};

// GoogleTest finds this by argument type and prints the case name in place of a dump of the
// struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

Sim::ControllerConfig Pfbr() {
  Sim::ControllerConfig c;
  c.series = ClsData::PowerSeriesPFBR;
  return c;
}

// A controller in bus mode under the given ID; the matching command needs --eia485 and the same
// --id.
Sim::ControllerConfig Bus(int id) {
  Sim::ControllerConfig c;
  c.eia485 = true;
  c.id = id;
  return c;
}

// Replies then end without the two checksum digits, so the command must be told with
// --no-checksum.
Sim::ControllerConfig NoReplyChecksum() {
  Sim::ControllerConfig c;
  c.replyChecksum = false;
  return c;
}

Sim::Faults Silent() {
  Sim::Faults f;
  f.dropEvery = 1;
  return f;
}

Sim::Options ForCase(const CommandCase& c) {
  return c.silent ? Loopback(c.controller, Silent()) : Loopback(c.controller);
}

class Command : public testing::TestWithParam<CommandCase> {};

// Each case starts its own simulator, so no level or setting carries over from another. Both
// output streams are searched together because the timeout case reports on standard error.
TEST_P(Command, TalksToTheSimulator) {
  const CommandCase& c = GetParam();
  Sim::Server server(ForCase(c));
  const auto r = Cli(c.args, server.port());
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(c.shows), std::string::npos) << r.out << r.err;
}

// Channels are counted from 1 on the command line and from 0 on the wire: --channel 8 gives
// "@07F100", whose sum 0x17E ends the frame with 7E. The statuses are 0 for an accepted command, 1
// for a refused one and 2 when no reply came. The name function needs unique names of letters,
// digits and underscores, since they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, Command,
    testing::Values(
        CommandCase{"dimmer",
                    {},
                    false,
                    {"set", "100", "--channel", "8"},
                    0,
                    "sent      @07F1007E\\r\\n\ncommand   L8 조광 100\nreply     @07OF6\n"
                    "comment   OK\ndecision  ○\n"},
        CommandCase{
            "refusal",
            {},
            false,
            {"set", "100", "--series", "pfbr"},
            1,
            "reply     @00N014F\ncomment   NG 명령 불량 오류 (refused N01: unknown command)\n"
            "decision  ×\n"},
        CommandCase{
            "status", {}, false, {"status", "--channel", "2"}, 0, "OK 조광000 발광상시 발광"},
        CommandCase{
            "pfbr_dimmer", Pfbr(), false, {"set", "1023", "--series", "pfbr"}, 0, "decision  ○"},
        CommandCase{"pfbr_version",
                    Pfbr(),
                    false,
                    {"query", "version", "--series", "pfbr"},
                    0,
                    "comment   100\n"},
        CommandCase{"eia485",
                    Bus(3),
                    false,
                    {"set", "50", "--eia485", "--id", "3"},
                    0,
                    "sent      @00F05003DE\\r\\n"},
        CommandCase{"no_checksum",
                    NoReplyChecksum(),
                    false,
                    {"set", "10", "--no-checksum"},
                    0,
                    "reply     @00O\n"},
        CommandCase{"netset", {}, false, {"netset", "port", "40002"}, 0, "수신 포트 설정 40002"},
        CommandCase{"quiet", {}, false, {"init", "--quiet"}, 0, "○ OK\n"},
        CommandCase{"timeout", {}, true, {"set", "10"}, 2, "no reply"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed connection shares status 2 with a missing reply, so the exact error text is compared as
// well to tell them apart.
TEST(CommandConnect, RefusedConnectionExitsWith2) {
  tessaran_test::RefusingPort refusing;
  const auto r = Cli({"set", "1"}, refusing.port());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tessaran: cannot connect to 127.0.0.1:" + std::to_string(refusing.port()) +
                       " (connection refused)\n");
}

TEST(CommandUsage, BadArgumentsGiveOneLineAndExit64) {
  // Covers missing and malformed values, numbers out of range (port 70000 is above 65535), a range
  // running backwards (3-1), a list with an empty item (1,,2), and unknown words and options.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"set"},
      {"set", "abc"},
      {"set", "1", "--channel", "9"},
      {"set", "1", "--channel"},
      {"set", "1", "--series", "xyz"},
      {"set", "1", "--port", "70000"},
      {"set", "1", "--port", "0"},
      {"set", "1", "--bogus"},
      {"set", "1", "--channel", "3-1"},
      {"set", "1", "--channel", "1,,2"},
      {"set", "1", "--channel", "ring"},
      {"set", "1", "ring@line1", "--station", "/nonexistent/station.toml"},
      {"power", "maybe"},
      {"light", "11"},
      {"query", "knob"},
      {"netset", "port", "x"},
      {"netset", "all", "1.2.3.4"},
      {"analyze"},
  };
  for (const auto& args : cases) {
    const auto r = Cli(args);
    std::string joined;
    for (const auto& a : args) joined += a + ' ';
    EXPECT_EQ(r.status, 64) << joined << r.out << r.err;
    if (args.empty()) continue;  // no command at all prints the overview
    // This must hold before the next check means anything: with empty error output, find gives
    // npos and size() - 1 wraps round to the same value.
    EXPECT_EQ(r.err.find("tessaran: "), 0U) << joined << r.err;
    // The first line feed has to be the last character, which allows exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << joined << r.err;
  }
}

TEST(CommandOffline, EncodeAndAnalyzeNeedNoController) {
  auto r = Cli({"encode", "set", "100"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "@00F10077\\r\\n\nL1 조광 100\n");
  r = Cli({"encode", "netset", "all", "192.168.0.2", "255.255.255.0", "40001", "192.168.0.1"});
  // The first real line feed ends the frame text, because the command prints the frame's own CR LF
  // as visible escapes.
  EXPECT_EQ(r.status, 0);
  // Addresses are padded to three digits per part, and a single checksum closes all four settings.
  // It covers the inner CR LF pairs too: the bytes add up to 3379, or 0xD33, which leaves 33.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "@00E01192.168.000.002\\r\\nE02255.255.255.000\\r\\nE0440001\\r\\nE03192.168.000.00133"
            "\\r\\n");
  // Index 03 is shown as channel 4. "@03S05" adds up to 0x15B, so the checksum 5B is accepted.
  r = Cli({"analyze", "@03S055B"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("channel   4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("light     600us\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("comment   L4 발광 모드 600μs\n"), std::string::npos) << r.out;
  // The right checksum for this frame is 77, so FF makes analyze report the mismatch and exit with
  // 1.
  r = Cli({"analyze", "@00F100FF"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("InvalidRcvChecksum"), std::string::npos) << r.out;
}

TEST(CommandHelp, EverySubcommandHasHelp) {
  for (const char* cmd : {"set", "light", "power", "status", "overcurrent", "init", "query",
                          "netset", "encode", "analyze", "simulate", "demo"}) {
    const auto r = Cli({cmd, "--help"});
    EXPECT_EQ(r.status, 0) << cmd;
    // Position 0 means the usage line has to be the very first output.
    EXPECT_EQ(r.out.find(std::string("usage: tessaran ") + cmd), 0U) << cmd << r.out;
  }
}

// Three controllers share one line, and the cases reach them both through separate options and
// through a single --to address, where the ID follows the #.
TEST(CommandSerial, ReachesControllersOnAPseudoTerminalBus) {
  Sim::PtyOptions sim;
  sim.ids = {1, 2, 5};
  Sim::PtyServer server(sim);
  const std::string device = server.path();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // a line the command prints
  };
  // The order matters: the status case expects the level 50 that the case before it set on ID 5.
  // The replies carry the ID before the checksum, as in "@00O02" with sum 0x151, giving 51.
  const Case cases[] = {
      {{"set", "100", "--serial", device, "--baud", "19200", "--eia485", "--id", "2"},
       0,
       "reply     @00O0251"},
      {{"set", "50", "--to", "serial:" + device + "?baud=9600&parity=none#5"},
       0,
       "reply     @00O0554"},
      {{"status", "--to", "serial:" + device + "#5"}, 0, "OK 조광050"},
      {{"set", "50", "--to", "serial:" + device + "#3", "--quiet"}, 2, ""},  // no such ID
  };
  for (const Case& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  // Reading the simulator's own state shows that the two writes stayed apart: 100 on ID 2 and 50
  // on ID 5.
  EXPECT_EQ(server.state(2).channels[0].level, 100);
  EXPECT_EQ(server.state(5).channels[0].level, 50);
}

TEST(CommandSerial, NamesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  // Arguments that cannot be understood exit with 64; a well-formed device path that cannot be
  // opened exits with 2, like a failed connection.
  const Case cases[] = {
      {{"set", "1", "--to", "tcp://127.0.0.1:99999"},
       64,
       "tessaran: address 'tcp://127.0.0.1:99999': port '99999' must be from 1 to 65535\n"},
      {{"set", "1", "--to", "serial:/dev/ttyUSB0?speed=1"},
       64,
       "tessaran: address 'serial:/dev/ttyUSB0?speed=1': serial option 'speed' is unknown (baud, "
       "data, parity, stop, flow, rs485)\n"},
      {{"set", "1", "--baud", "1234"}, 64, "tessaran: baud 1234 is no standard rate\n"},
      {{"set", "1", "--serial", "/dev/tessaran-no-such-line"},
       2,
       "tessaran: cannot open /dev/tessaran-no-such-line: no such serial device\n"},
  };
  for (const Case& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // The whole text is compared, so any change to the wording of these messages must be made here
    // too.
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandDemo, RunsTheWholeRoad) {
  const auto r = Cli({"demo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("simulator now holds levels: 30 60 90 120 150 180 210 240"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("demo finished"), std::string::npos);
  // The bus on a pseudo-terminal: each ID keeps its own level, the missing one stays silent.
  for (const char* held :
       {"ID 1: channel 1 at level 60", "ID 2: channel 1 at level 120",
        "ID 5: channel 1 at level 180", "no reply after every write  (3 writes)"})
    EXPECT_NE(r.out.find(held), std::string::npos) << held << "\n" << r.out;
  // The demo exits with 0 although one of its controllers does not answer, and that timeout must
  // be the only thing on standard error.
  EXPECT_EQ(r.err, "tessaran: no reply (Timeout)\n") << "only the silent controller fails";
}

#endif

#ifdef TESSARAN_EXAMPLE_HOST
// Passes the host two address and port pairs and checks the echoes in its output as well as the
// levels the simulators hold.
TEST(ExampleHost, SetsLevelsOnTwoControllers) {
  Sim::Server first(Loopback());
  Sim::Server second(Loopback());
  const auto r = tessaran_test::RunProcess(
      TESSARAN_EXAMPLE_HOST,
      {"127.0.0.1", std::to_string(first.port()), "127.0.0.1", std::to_string(second.port())});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Every echo names the controller it belongs to.
  EXPECT_NE(r.out.find("  controller 1: @00F0507B\n  controller 1: @00OEF\n"
                       "  controller 2: @00F0507B\n  controller 2: @00OEF\n"),
            std::string::npos)
      << r.out;
  for (const Sim::Server* s : {&first, &second}) {
    const auto state = s->state();
    // Channels 0 to 3 must hold 50, 100, 150 and 200 on both controllers.
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(state.channels[ch].level, 50 * (ch + 1));
  }
}
#endif

}  // namespace
