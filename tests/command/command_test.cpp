// The tessaran command as a new user meets it: the real binary, run against the simulator, a
// fake controller or nobody, with the exit status and the line it prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulator/server.h"
#include "support/background_process.h"
#include "support/fake_controller.h"
#include "support/run_process.h"

#if defined(TESSARAN_CLI) && defined(TESSARAN_VERSION)

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
namespace Sim = Tessaran::Simulator;

// Runs the built binary to its end and returns its exit status and both output streams. A port of
// 0 adds no option, which suits commands that take no port or that name one themselves.
tessaran_test::ProcessResult Cli(std::vector<std::string> args, uint16_t port = 0) {
  // In front, so that it stays an option after a "--" in the case's arguments.
  if (port != 0) args.insert(args.begin(), {"--port", std::to_string(port)});
  return tessaran_test::RunProcess(TESSARAN_CLI, args);
}

// Puts the arguments together for test messages only. Nothing is quoted, so an argument with a
// space in it cannot be told from two.
std::string Joined(const std::vector<std::string>& args) {
  std::string out = "tessaran";
  for (const std::string& a : args) out += ' ' + a;
  return out;
}

Sim::Options Loopback(Sim::ControllerConfig config = {}, Sim::Faults faults = {}) {
  Sim::Options options;
  // Port 0 lets the system pick a free one, which the caller reads back from the server. Tests
  // that run side by side therefore do not compete for a fixed number.
  options.port = 0;
  options.controller = config;
  options.faults = std::move(faults);
  return options;
}

// A command line that must be refused with one line and exit 64, before anything is sent.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  bool talks;  // a controller command: it is given the port of a simulator that must stay unused
  std::string line;
};

// Shows a failing case as the command line to type, so it can be repeated by hand.
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << Joined(c.args);
}

// The suites below share this one check; a new case needs just a table entry with the arguments
// and the exact line expected.
class RefusedBeforeConnecting : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedBeforeConnecting, WithOneLineAndExit64) {
  const Refusal& c = GetParam();
  // Started for every case, so that a command which wrongly went on to connect would find a
  // working controller and be counted.
  Sim::Server server(Loopback());
  // Without talks no port is added, since the extra option could bring an error of its own or
  // collide with a port in the case's arguments.
  const auto r = Cli(c.args, c.talks ? server.port() : 0);
  EXPECT_EQ(r.status, 64);
  // Compares the whole stream, so a second line or a usage text after the message fails the case.
  EXPECT_EQ(r.err, "tessaran: " + c.line + "\n");
  EXPECT_EQ(r.out, "") << "nothing is shown as sent";
  EXPECT_EQ(server.counters().connectionsAccepted, 0U);
}

// Numbers are tried just past or clearly past their range: 1024 is one more than ten bits can
// hold, and 300 is too much for eight bits but would pass with ten. In the last two cases
// everything after the double dash is a plain argument, so a word that looks like an option is
// read as the level, or as one argument too many.
INSTANTIATE_TEST_SUITE_P(
    SeriesAndOptions, RefusedBeforeConnecting,
    testing::Values(
        Refusal{"pfbr_light",
                {"light", "1", "--series", "pfbr"},
                true,
                "the pfbr series has no 'light' command"},
        Refusal{"pfbr_status",
                {"status", "--series", "pfbr"},
                true,
                "the pfbr series has no 'status' command"},
        Refusal{"pfbr_overcurrent",
                {"overcurrent", "--series", "pfbr"},
                true,
                "the pfbr series has no 'overcurrent' command"},
        Refusal{"pfbr_init",
                {"init", "--series", "pfbr"},
                true,
                "the pfbr series has no 'init' command"},
        Refusal{"pd3_query",
                {"query", "knob"},
                true,
                "the pd3 series has no 'query' command (it needs --series pfbr)"},
        Refusal{"pfbr_channel",
                {"set", "1", "--series", "pfbr", "--channel", "2"},
                true,
                "--series pfbr has one channel; --channel does not apply"},
        Refusal{"pfbr_all_channels",
                {"power", "on", "--series", "pfbr", "-c", "all"},
                true,
                "--series pfbr has one channel; --channel does not apply"},
        Refusal{"id_without_eia485", {"set", "1", "--id", "3"}, true, "--id needs --eia485"},
        Refusal{"pfbr_id",
                {"set", "1", "--series", "pfbr", "--eia485", "--id", "3"},
                true,
                "--id does not apply to --series pfbr (its frames carry no controller ID)"},
        Refusal{"unit_outside_pfbr",
                {"set", "1", "--unit", "8"},
                true,
                "--unit applies only to --series pfbr"},
        Refusal{"pd3_level", {"set", "300"}, true, "level must be from 0 to 255, not 300"},
        Refusal{"pfbr_8bit_level",
                {"set", "300", "--series", "pfbr", "--unit", "8"},
                true,
                "level (pfbr, 8 bits) must be from 0 to 255, not 300"},
        Refusal{"pfbr_10bit_level",
                {"set", "1024", "--series", "pfbr"},
                true,
                "level (pfbr, 10 bits) must be from 0 to 1023, not 1024"},
        Refusal{"fault_outside_simulate",
                {"set", "1", "--drop-every", "2"},
                true,
                "option --drop-every does not apply to set"},
        Refusal{"idle_timeout_outside_simulate",
                {"init", "--idle-timeout", "5"},
                true,
                "option --idle-timeout does not apply to init"},
        Refusal{
            "demo_port", {"demo", "--port", "5"}, false, "option --port does not apply to demo"},
        Refusal{"encode_host",
                {"encode", "set", "1", "-H", "127.0.0.1"},
                false,
                "option --host does not apply to encode"},
        Refusal{"encode_pfbr_light",
                {"encode", "light", "1", "--series", "pfbr"},
                false,
                "the pfbr series has no 'light' command"},
        Refusal{"simulate_channel",
                {"simulate", "-c", "2"},
                false,
                "option --channel does not apply to simulate"},
        Refusal{"analyze_channel",
                {"analyze", "@00F10077", "--channel", "2"},
                false,
                "option --channel does not apply to analyze"},
        Refusal{"overcurrent_channel",
                {"overcurrent", "-c", "7"},
                true,
                "option --channel does not apply to overcurrent"},
        Refusal{"init_all_channels",
                {"init", "-c", "all"},
                true,
                "option --channel does not apply to init"},
        Refusal{"netset_channel",
                {"netset", "port", "4001", "-c", "5"},
                true,
                "option --channel does not apply to netset"},
        Refusal{"encode_overcurrent_channel",
                {"encode", "overcurrent", "-c", "7"},
                false,
                "option --channel does not apply to overcurrent"},
        Refusal{"pfbr_power_unit",
                {"power", "on", "--series", "pfbr", "--unit", "8"},
                true,
                "option --unit does not apply to power"},
        Refusal{"address_id_beside_id",
                {"set", "1", "--to", "tcp://127.0.0.1:9#5", "--id", "5"},
                false,
                "--to ...#ID takes the place of --id"},
        Refusal{"simulate_repeated_id",
                {"simulate", "--ids", "1,1"},
                false,
                "id 1 appears twice in --ids"},
        Refusal{"simulate_pfbr_bus",
                {"simulate", "--ids", "1,2", "--series", "pfbr"},
                false,
                "--series pfbr cannot share a bus (its frames carry no controller ID)"},
        Refusal{"simulate_drop_every_zero",
                {"simulate", "--drop-every", "0"},
                false,
                "drop-every must be from 1 to 1000000, not 0"},
        Refusal{"simulate_split_pause_alone",
                {"simulate", "--split-pause", "5"},
                false,
                "--split-pause needs --split"},
        Refusal{"link_without_pty", {"simulate", "--link", "/tmp/x"}, false, "--link needs --pty"},
        Refusal{"simulate_pty_port",
                {"simulate", "--pty", "--port", "5"},
                false,
                "--pty serves a pseudo-terminal; --port does not apply"},
        Refusal{"end_of_options",
                {"set", "--", "--quiet"},
                true,
                "level must be a number, not '--quiet'"},
        Refusal{
            "option_after_end", {"set", "1", "--", "--quiet"}, true, "usage: tessaran set LEVEL"}),
    [](const auto& info) { return std::string(info.param.name); });

// An address must have exactly four non-empty parts made of digits alone, so a sign, a double dot
// and a dot at the end are refused. In all_bad_gateway the first three settings are valid and only
// the last is wrong, yet no connection may be made: the values are checked together before the
// first one goes out.
INSTANTIATE_TEST_SUITE_P(
    NetworkValues, RefusedBeforeConnecting,
    testing::Values(
        Refusal{"word",
                {"netset", "ip", "hello"},
                true,
                "ip must be four numbers from 0 to 255 joined by dots, not 'hello'"},
        Refusal{"three_parts",
                {"netset", "ip", "1.2.3"},
                true,
                "ip must be four numbers from 0 to 255 joined by dots, not '1.2.3'"},
        Refusal{"five_parts",
                {"netset", "ip", "1.2.3.4.5"},
                true,
                "ip must be four numbers from 0 to 255 joined by dots, not '1.2.3.4.5'"},
        Refusal{"part_too_large",
                {"netset", "mask", "255.255.256.0"},
                true,
                "mask must be four numbers from 0 to 255 joined by dots, not '255.255.256.0'"},
        Refusal{"empty_part",
                {"netset", "gateway", "10..0.1"},
                true,
                "gateway must be four numbers from 0 to 255 joined by dots, not '10..0.1'"},
        Refusal{"trailing_dot",
                {"netset", "return-ip", "10.0.0.1."},
                true,
                "return-ip must be four numbers from 0 to 255 joined by dots, not '10.0.0.1.'"},
        Refusal{"signed_part",
                {"netset", "ip", "10.0.+1.1"},
                true,
                "ip must be four numbers from 0 to 255 joined by dots, not '10.0.+1.1'"},
        Refusal{"all_bad_gateway",
                {"netset", "all", "10.0.0.2", "255.0.0.0", "40001", "10.0.0"},
                true,
                "gateway must be four numbers from 0 to 255 joined by dots, not '10.0.0'"},
        Refusal{"port_zero", {"netset", "port", "0"}, true, "port must be from 1 to 65535, not 0"},
        Refusal{"return_port_too_large",
                {"netset", "return-port", "65536"},
                true,
                "return-port must be from 1 to 65535, not 65536"}),
    [](const auto& info) { return std::string(info.param.name); });

// 65536 is one past the top of 16 bits and would wrap to 0 if it were stored before the check.
// Zero is refused when connecting but accepted by simulate, where it asks for a free port, and the
// message names that wider range.
INSTANTIATE_TEST_SUITE_P(
    Ports, RefusedBeforeConnecting,
    testing::Values(
        Refusal{"zero", {"set", "1", "--port", "0"}, false, "port must be from 1 to 65535, not 0"},
        Refusal{"too_large",
                {"set", "1", "-p", "65536"},
                false,
                "port must be from 1 to 65535, not 65536"},
        Refusal{"simulate_too_large",
                {"simulate", "--port", "65536"},
                false,
                "port must be from 0 (a free port) to 65535, not 65536"}),
    [](const auto& info) { return std::string(info.param.name); });

// Named rather than held in the table: g++ 12 warns about a Faults copied through it.
enum class Fault { None, CloseAtFirst, GarbageInstead, GarbageBefore };

// Starts from a Faults without any fault switched on and sets a single field, so Fault::None falls
// through to the defaults.
Sim::Faults Made(Fault fault) {
  Sim::Faults f;
  if (fault == Fault::CloseAtFirst) f.closeAfter = 1;
  if (fault == Fault::GarbageInstead) f.garbage = Sim::Garbage::Instead;
  if (fault == Fault::GarbageBefore) f.garbage = Sim::Garbage::Before;
  return f;
}

// One command against a simulator: what it prints on each stream.
struct Exchange {
  const char* name;
  // Left empty, this is the default controller, which matches the series the command assumes when
  // it is given no option.
  Sim::ControllerConfig controller;
  Fault fault;
  std::vector<std::string> args;
  // 0 means the controller accepted the command, 1 that it refused it, and 2 that no usable reply
  // came back. Mistakes on the command line have 64 to themselves.
  int status;
  std::string out;  // found in standard output
  std::string err;  // the start of standard error; empty: nothing
};

void PrintTo(const Exchange& c, std::ostream* os) {
  *os << Joined(c.args);
}

// Sets up only the simulator's side. The case must also pass the series option to the command, or
// the two would speak different command sets.
Sim::ControllerConfig Pfbr() {
  Sim::ControllerConfig c;
  c.series = ClsData::PowerSeriesPFBR;
  return c;
}

class ExchangeWithSimulator : public testing::TestWithParam<Exchange> {};

TEST_P(ExchangeWithSimulator, PrintsWhatHappened) {
  const Exchange& c = GetParam();
  Sim::Server server(Loopback(c.controller, Made(c.fault)));
  const auto r = Cli(c.args, server.port());
  // Both streams are added to the message, because a wrong status is usually explained by what the
  // command printed.
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the line may vary, such as a byte count.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0U) << r.err;
    // The first line feed must also be the last character, which proves that there is exactly one
    // line and that it is ended.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

// The sent line shows CR LF as visible escapes, followed by the real line feed of the output. The
// last two characters of a frame are the low byte of the sum of those before it: the characters of
// @00F001 add up to 0x177, which gives 77. The last two cases run the same command, because one
// case can look for a single unbroken piece of output and these pieces are apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeWithSimulator,
    testing::Values(
        Exchange{"closed_by_controller",
                 {},
                 Fault::CloseAtFirst,
                 {"set", "1"},
                 2,
                 "sent      @00F00177\\r\\n\n",
                 "tessaran: connection closed by the controller\n"},
        Exchange{"bytes_without_line_end",
                 {},
                 Fault::GarbageInstead,
                 {"set", "1", "-q"},
                 2,
                 "",
                 "tessaran: reply without line end ("},
        Exchange{"line_of_another_length_is_discarded",
                 {},
                 Fault::GarbageBefore,
                 {"set", "1"},
                 2,
                 "command   L1 조광 001\n          discarded ",
                 "tessaran: no reply (Timeout)\n"},
        Exchange{"unanswered_says_how_often",
                 {},
                 Fault::GarbageBefore,
                 {"set", "1"},
                 2,
                 "\n          재시도 횟수:03 (no reply to any of 3 writes)\n",
                 "tessaran: no reply (Timeout)\n"},
        Exchange{"series_in_upper_case",
                 Pfbr(),
                 Fault::None,
                 {"set", "1023", "--series", "PFBR"},
                 0,
                 "decision  ○\n",
                 ""},
        Exchange{"short_options",
                 {},
                 Fault::None,
                 {"status", "-c", "2", "-q", "-H", "127.0.0.1"},
                 0,
                 "○ OK 조광000",
                 ""},
        Exchange{"options_before_the_command",
                 {},
                 Fault::None,
                 {"-q", "set", "--", "7"},
                 0,
                 "○ OK\n",
                 ""},
        Exchange{"all_settings_keep_their_column",
                 {},
                 Fault::None,
                 {"netset", "all", "192.168.0.2", "255.255.255.0", "40001", "192.168.0.1"},
                 0,
                 "command   IP 주소192.168.000.002\n          서브넷 마스크255.255.255.000\n"
                 "          수신 포트40001\n          기본 게이트웨이 192.168.000.001\n",
                 ""},
        Exchange{"all_settings_say_ok",
                 {},
                 Fault::None,
                 {"netset", "all", "192.168.0.2", "255.255.255.0", "40001", "192.168.0.1"},
                 0,
                 "comment   OK\ndecision  ○\n",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandFailure, RefusedSettingsNameTheRefusal) {
  // The four settings come as four lines; the controller answers after the last, the gateway.
  tessaran_test::FakeController controller([](const std::string& line, std::size_t) {
    // Matches the start of the line only. The gateway line has no address in front, since the
    // frame's head stands before the first setting alone, and the three earlier lines must stay
    // unanswered or the command would take an early reply for the final one.
    if (line.rfind("E03", 0) != 0) return std::vector<tessaran_test::Chunk>{};
    return std::vector<tessaran_test::Chunk>{{"@00N0351\r\n"}};
  });
  const auto r =
      Cli({"netset", "all", "10.0.0.2", "255.0.0.0", "40001", "10.0.0.1"}, controller.port());
  // A refusal is a complete exchange and so gives 1, not the 2 of a missing reply.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("comment   NG 설정 범위를 벗어난 오류 (refused N03: setting out of range)\n"
                       "decision  ×\n"),
            std::string::npos)
      << r.out;
}

// What a fake controller answers to one command, and what the command prints of it.
TEST(CommandFailure, RepliesAreShownReadably) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string answer;
    int status;
    std::string out;  // found in standard output
  };
  // In the second case the first line holds a byte that is invalid in UTF-8 and the escape
  // sequence that clears a terminal. The command has to skip that line, show it escaped and still
  // accept the good reply behind it, hence status 0.
  const std::vector<Case> cases = {
      {"refusal in English",
       {"set", "1", "-q"},
       "@00N014F\r\n",
       1,
       "× NG 명령 불량 오류 (refused N01: unknown command)\n"},
      {"wire bytes escaped",
       {"set", "1"},
       "\xFF\x1B[2J\r\n@00OEF\r\n",
       0,
       "discarded \\xFF\\x1B[2J ("},
      {"reply as received", {"set", "1"}, "@00OEF\r\n", 0, "reply     @00OEF\n"},
  };
  for (const Case& c : cases) {
    // Only the first line received is answered, so a retry would get nothing. Capturing by
    // reference works because the controller is destroyed at the end of each pass, before the case
    // it refers to changes.
    tessaran_test::FakeController controller([&](const std::string&, std::size_t index) {
      return index == 0 ? std::vector<tessaran_test::Chunk>{{c.answer}}
                        : std::vector<tessaran_test::Chunk>{};
    });
    const auto r = Cli(c.args, controller.port());
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out;
    // The Korean text in the output cannot trigger this: in UTF-8 the byte FF does not occur, and
    // 1B stands only for the escape character itself.
    EXPECT_EQ(r.out.find_first_of("\x1B\xFF"), std::string::npos) << c.what << ": raw bytes";
  }
}

// The same usage text goes to two places. Without a command it is an error, on standard error with
// status 64; when asked for it is the result, on standard output with status 0, so that it can be
// piped.
TEST(CommandUsage, HelpForAMistakeGoesToStandardError) {
  const auto missing = Cli({});
  EXPECT_EQ(missing.status, 64);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("usage: tessaran COMMAND", 0), 0U) << missing.err;
  const auto asked = Cli({"--help"});
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.err, "");
  EXPECT_EQ(asked.out.rfind("usage: tessaran COMMAND", 0), 0U) << asked.out;
}

TEST(CommandLink, HostTakesABracketedIpv6AddressAsToDoes) {
  Sim::Options options = Loopback();
  options.address = "::1";
  // Optional, so that the server can be built inside the try block and still be used after it.
  std::optional<Sim::Server> server;
  try {
    server.emplace(options);
  } catch (const std::exception& e) {
    // A machine without an IPv6 loopback makes the server's constructor throw. That says nothing
    // about the command, so the test is skipped and not failed.
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  // Both spellings must reach the same server, as the brackets are needed only where a port
  // follows the address.
  for (const char* host : {"[::1]", "::1"}) {
    const auto r = Cli({"set", "1", "-q", "-H", host}, server->port());
    EXPECT_EQ(r.status, 0) << host << ": " << r.err;
    EXPECT_EQ(r.out, "○ OK\n") << host;
  }
  // Relies on nothing listening on port 1 of the loopback. The message keeps the brackets, without
  // which the port could not be told from the last group of the address.
  const auto refused = Cli({"set", "1", "-H", "[::1]"}, 1);
  EXPECT_EQ(refused.err, "tessaran: cannot connect to [::1]:1 (connection refused)\n");
}

TEST(CommandFailure, NothingIsShownAsSentWithoutAConnection) {
  tessaran_test::RefusingPort refusing;
  // Lives until the end of the test, so its backlog stays full while the command tries to connect.
  tessaran_test::UnresponsiveListener unanswered;
  struct Target {
    std::string host;
    uint16_t port;
    std::string reason;
  };
  std::vector<Target> targets = {
      {"127.0.0.1", refusing.port(), "connection refused"},
      {"999.1.1.1", 40001, "the host must be a numeric address or localhost"}};
  // If the backlog could not be filled, the connect would succeed and the expected reason would be
  // wrong, so the target is left out and the others still run.
  if (unanswered.full()) targets.push_back({"127.0.0.1", unanswered.port(), "connect timed out"});
  for (const Target& t : targets) {
    const auto r = Cli({"set", "1", "--host", t.host}, t.port);
    const std::string endpoint = t.host + ":" + std::to_string(t.port);
    EXPECT_EQ(r.status, 2) << endpoint;
    // The sent line may be printed only after a connection exists; printed earlier, it would claim
    // something that did not happen.
    EXPECT_EQ(r.out, "") << endpoint;
    EXPECT_EQ(r.err, "tessaran: cannot connect to " + endpoint + " (" + t.reason + ")\n");
  }
}

// What a fake controller answers to the first command, and the line that says so.
TEST(CommandFailure, ReasonsComeFromTheOutcome) {
  struct Case {
    const char* what;
    std::vector<tessaran_test::Chunk> answer;
    std::string err;
  };
  // The four characters of @00O give the count of 4 bytes, whether the peer closes after them or
  // just falls silent; the wording tells the two apart. The flood does end in CR LF, but 10000
  // characters exceed the line bound before that end is seen. A reset with nothing received reads
  // the same as an orderly close.
  const std::vector<Case> cases = {
      {"line cut by a close",
       {{"@00O", 0ms, tessaran_test::Then::Close}},
       "connection closed by the controller after a reply without line end (4 bytes)"},
      {"line never ended", {{"@00O"}}, "reply without line end (4 bytes)"},
      {"flood",
       {{std::string(10000, 'A') + "\r\n"}},
       "reply too long (no line end within the line bound)"},
      {"reset", {{"", 0ms, tessaran_test::Then::Reset}}, "connection closed by the controller"},
  };
  for (const Case& c : cases) {
    // Answers the first line alone, so the outcome under test is not covered up by a second answer
    // to a retry.
    tessaran_test::FakeController controller([&](const std::string&, std::size_t index) {
      return index == 0 ? c.answer : std::vector<tessaran_test::Chunk>{};
    });
    const auto r = Cli({"set", "1"}, controller.port());
    EXPECT_EQ(r.status, 2) << c.what;
    // The frame did go out in these cases, so the sent line has to stand first in the output even
    // though the command fails afterwards.
    EXPECT_EQ(r.out.rfind("sent      @00F00177\\r\\n\n", 0), 0U) << c.what << ": " << r.out;
    EXPECT_EQ(r.err, "tessaran: " + c.err + "\n") << c.what;
  }
}

struct Analysis {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;  // all of standard output: only the fields the frame carries
};

// Prints the case as a command line, frame included, which is enough to repeat it in a shell.
void PrintTo(const Analysis& c, std::ostream* os) {
  *os << Joined(c.args);
}

// Needs no controller: analyze works on the text of the frame alone, so no server is started and
// no port is passed.
class AnalyzeFrame : public testing::TestWithParam<Analysis> {};

TEST_P(AnalyzeFrame, ReadsItBack) {
  const Analysis& c = GetParam();
  const auto r = Cli(c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  // Compares the output in full, so a field printed without being in the frame fails the case just
  // as a missing one does.
  EXPECT_EQ(r.out, c.out);
}

// Channels are counted from 00 in the frame and from 1 in the output, so @01 is channel 2, and FF
// stands for all of them. The query @00QV47 has a correct checksum and fails only because its
// series was not given. @00F100 adds up to 0x177, so FF in place of 77 is a checksum error. With
// four settings the sum runs over every line including the CR LF between them: 3303 is 0xCE7,
// which gives E7.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzeFrame,
    testing::Values(
        Analysis{"escaped_as_sent_prints_it",
                 {"analyze", "@01F12882\\r\\n"},
                 0,
                 "result    NoError\nmode      dimmer\nchannel   2\ndimmer    128\n"
                 "comment   L2 조광 128\n"},
        Analysis{"light_mode_by_name",
                 {"analyze", "@03S055B"},
                 0,
                 "result    NoError\nmode      light mode\nchannel   4\nlight     600us\n"
                 "comment   L4 발광 모드 600μs\n"},
        Analysis{"power_of_all_channels",
                 {"analyze", "@FFL1"},
                 0,
                 "result    NoError\nmode      power\nchannel   all\npower     on\n"
                 "comment   모든 채널 ON\n"},
        Analysis{"controller_wide_has_no_channel",
                 {"analyze", "@00CE3"},
                 0,
                 "result    NoError\nmode      over-current\ncomment   과전류 확인\n"},
        Analysis{"pfbr_query",
                 {"analyze", "@00QS074", "--series", "pfbr", "--eia485"},
                 0,
                 "result    NoError\nmode      status query\ncomment   L1 상태 \n"},
        Analysis{"pfbr_query_needs_its_series",
                 {"analyze", "@00QV47"},
                 1,
                 "result    InvalidSndCommand\n"},
        Analysis{"one_network_setting",
                 {"analyze", "@00E04040013E\\r\\n"},
                 0,
                 "result    NoError\nmode      network setting\nsetting   port\n"
                 "comment   수신 포트 설정 04001\n"},
        Analysis{"four_network_settings",
                 {"analyze",
                  "@00E01010.000.000.002\\r\\nE02255.000.000.000\\r\\nE0404001\\r\\n"
                  "E03010.000.000.001E7\\r\\n"},
                 0,
                 "result    NoError\nmode      network setting\nsetting   all\n"
                 "comment   IP 주소010.000.000.002\n          서브넷 마스크255.000.000.000\n"
                 "          수신 포트04001\n          기본 게이트웨이 010.000.000.001\n"},
        Analysis{"network_setting_with_a_wrong_checksum",
                 {"analyze", "@00E04040013F"},
                 1,
                 "result    InvalidSndCommand\ncomment   전송 데이터 이상\n"},
        Analysis{"bad_checksum_keeps_the_comment",
                 {"analyze", "@00F100FF"},
                 1,
                 "result    InvalidRcvChecksum\ncomment   전송 체크섬 오류\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandInfo, VersionAndSimulatorHelp) {
  auto r = Cli({"--version"});
  EXPECT_EQ(r.status, 0);
  // The expected text comes from the build's own macro, so a new version number needs no change
  // here.
  EXPECT_EQ(r.out, std::string("tessaran ") + TESSARAN_VERSION + "\n");
  r = Cli({"simulate", "--help"});
  EXPECT_EQ(r.status, 0);
  // Looks for each option on its own, so the order and layout of the help text can change. The
  // last entry is no option but the note on how the faults count.
  for (const char* option :
       {"--delay MS", "--drop-every N", "--split N", "--split-pause MS", "--close-after N",
        "--garbage before|instead", "--idle-timeout S", "counted across all connections"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

// The simulator's own start line, then one command per connection as the command makes them.
TEST(CommandSimulate, SaysWhichFaultsAreOnAndDropsAcrossConnections) {
  // Port 0 avoids a clash with another program, which means the start line is the only place to
  // learn the real port.
  tessaran_test::BackgroundProcess sim(TESSARAN_CLI,
                                       {"simulate", "--port", "0", "--drop-every", "2", "--quiet"});
  const auto banner = sim.ReadLine(10s);
  // Stops the test if no line came within ten seconds, as the checks below read through the
  // optional.
  ASSERT_TRUE(banner);
  const std::string head = "simulator (PD3, TCP/IP, reply checksum on) listening on 127.0.0.1:";
  const std::string tail = "; faults: no reply to every 2nd command";
  ASSERT_EQ(banner->rfind(head, 0), 0U) << *banner;
  // At least one character must lie between the two fixed parts. Without this check the
  // subtraction below could wrap around, or the conversion could be handed no digits at all.
  ASSERT_GT(banner->size(), head.size() + tail.size());
  EXPECT_EQ(banner->substr(banner->size() - tail.size()), tail);
  const auto port = static_cast<uint16_t>(
      std::stoi(banner->substr(head.size(), banner->size() - head.size() - tail.size())));
  // Each run of the command opens a connection of its own. If the simulator counted per
  // connection, every run would send command number one and the second would be answered at once.
  const auto first = Cli({"set", "1"}, port);
  EXPECT_EQ(first.status, 0) << first.err;
  // This word starts the retry line, so its absence shows that the first write was answered.
  EXPECT_EQ(first.out.find("재시도"), std::string::npos) << first.out;
  // The second command overall goes unanswered; its retry, the third, is answered.
  const auto second = Cli({"set", "2"}, port);
  EXPECT_EQ(second.status, 0) << second.err;
  // One line for the retry.
  EXPECT_NE(second.out.find("\n          재시도 횟수:01 (no reply in time; write 2 follows)\n"
                            "reply     "),
            std::string::npos)
      << second.out;
}

// The issue a host met: a pty simulator that answered every command despite its faults.
TEST(CommandSimulate, OnAPseudoTerminalNamesAndAppliesItsFaultsBehindAStableLink) {
  // A writable array and not a pointer to a literal, because mkdtemp replaces the six X characters
  // in place. The new directory keeps the link apart from those of other runs.
  char dir[] = "/tmp/tessaran-cli-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/controller";
  {
    // The inner block ends the simulator before the link is checked below; in the outer scope it
    // would still be running and holding the link.
    tessaran_test::BackgroundProcess sim(
        TESSARAN_CLI, {"simulate", "--pty", "--drop-every", "1", "--link", link, "--quiet"});
    // Without a port to announce, the simulator prints the device name on a line of its own, ahead
    // of the start line that repeats it.
    const auto device = sim.ReadLine(10s);
    const auto start = sim.ReadLine(10s);
    ASSERT_TRUE(device && start);
    EXPECT_EQ(*start, "simulator (PD3, TCP/IP, reply checksum on) on " + *device + " (link " +
                          link + "); faults: no reply to any command");
    // Opens the link and not the device, which shows that the link leads to the terminal whose
    // name changes from run to run.
    const auto r = Cli({"set", "1", "--serial", link});
    // Dropping every first command means that retries go unanswered as well, so the command uses
    // up its writes and reports a timeout.
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "tessaran: no reply (Timeout)\n");
  }
  // access returns 0 for a path that exists, so a nonzero result means the link was removed. The
  // rmdir that follows depends on it too, as it removes only an empty directory.
  EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link goes with the simulator";
  ::rmdir(dir);
}

}  // namespace

#endif
