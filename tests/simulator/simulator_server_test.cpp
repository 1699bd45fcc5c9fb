/*
 * Runs the TCP simulator inside the test process and talks to it through line clients, checking
 * the replies, the controller's state and the counters. A typical test fills an Options through
 * Loopback, starts a Server, asks it for the port it got and connects to that. The server works on
 * a thread of its own, so a check on counters that may still be moving goes through Reaches, which
 * waits for a condition. Faults and limits are set in the options before the start, except where a
 * test changes them while clients are being served. The last two tests run RunUntilSignal instead,
 * and read its text output and its exit status.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include "support/oracle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "simulator/conversation.h"
#include "simulator/server.h"
#include "support/line_client.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Simulator::ControllerConfig;
using Tessaran::Simulator::Counters;
using Tessaran::Simulator::Faults;
using Tessaran::Simulator::Garbage;
using Tessaran::Simulator::Options;
using Tessaran::Simulator::Server;
using Tessaran::Testing::LineClient;
using Clock = std::chrono::steady_clock;

using tessaran_test::DimmerLine;
using tessaran_test::Line;
using tessaran_test::OkLine;
using tessaran_test::Sum;

// Port 0 lets the system pick a free port, so tests running side by side do not collide; the real
// number has to be read from server.port(). The address keeps its default, which the first test
// expects to be 127.0.0.1.
Options Loopback(Faults faults = {}, ControllerConfig config = {}) {
  Options options;
  options.port = 0;
  options.faults = std::move(faults);
  options.controller = config;
  return options;
}

// Counters are written by the server thread after the bytes go out, so wait for them.
bool Reaches(const Server& server, const std::function<bool(const Counters&)>& done) {
  // Five seconds is the ceiling for a condition that never comes true; the result is then false
  // and the caller's expectation fails.
  return server.WaitFor(done, 5s);
}

TEST(SimulatorServer, PortZeroPicksAFreePort) {
  Server server(Loopback());
  EXPECT_NE(server.port(), 0);
  EXPECT_EQ(server.address(), "127.0.0.1");
  EXPECT_EQ(server.endpoint(), "127.0.0.1:" + std::to_string(server.port()));
  LineClient client(server.port());
  // The last two digits are the checksum, the low byte of the sum of all characters before them:
  // "@00F100" adds up to 0x177, hence 77. In the reply, "@00O" adds up to 0xEF.
  client.Send("@00F10077\r\n");
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
}

TEST(SimulatorServer, SeveralConnectionsShareOneController) {
  Server server(Loopback());
  std::vector<std::unique_ptr<LineClient>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<LineClient>(server.port()));
  // Every command is out before any reply is read.
  for (int i = 0; i < 4; ++i) clients[static_cast<std::size_t>(i)]->Send(DimmerLine(i, 10 * i + 1));
  // Each client gets the answer for its own channel, although all four commands were waiting at
  // the same time.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(clients[static_cast<std::size_t>(i)]->ReadLine(), OkLine(i));
  // The first client asks about channel 3, which the fourth client set to 10 * 3 + 1 = 31, so the
  // state belongs to the server and not to a connection.
  clients[0]->Send("@03M\r\n");
  EXPECT_EQ(clients[0]->ReadLine(), Line("@03OF031,S00,L0"));
  EXPECT_EQ(server.state().channels[2].level, 21);
  // Five commands in all: four levels and the one query.
  EXPECT_TRUE(Reaches(server, [](const Counters& k) {
    return k.connectionsOpen == 4 && k.commandsReceived == 5 && k.repliesSent == 5;
  }));
}

TEST(SimulatorServer, ReplyDelay) {
  Faults faults;
  faults.replyDelay = 400ms;
  Server server(Loopback(faults));
  LineClient client(server.port());
  const auto start = Clock::now();
  client.Send("@00F10077\r\n");
  // The window of 150 ms ends well inside the delay of 400 ms, so an early reply would show up
  // here.
  EXPECT_EQ(client.ReadFor(150ms), "");
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
  EXPECT_GE(Clock::now() - start, 400ms);
}

TEST(SimulatorServer, NoReplyToEveryNthCommand) {
  Faults faults;
  faults.dropEvery = 2;
  Server server(Loopback(faults));
  LineClient client(server.port());
  // All four commands go out in one piece. Numbers 2 and 4 are the ones withheld, so the replies
  // that come are those for channels 0 and 2.
  client.Send(DimmerLine(0, 1) + DimmerLine(1, 2) + DimmerLine(2, 3) + DimmerLine(3, 4));
  EXPECT_EQ(client.ReadLine(), OkLine(0));
  EXPECT_EQ(client.ReadLine(), OkLine(2));
  // Both expected replies have been read by now; anything that still arrives would be a reply that
  // should have been withheld.
  EXPECT_EQ(client.ReadFor(300ms), "");
  // The unanswered commands were carried out all the same.
  EXPECT_EQ(server.state().channels[1].level, 2);
  EXPECT_EQ(server.state().channels[3].level, 4);
  EXPECT_TRUE(Reaches(server, [](const Counters& k) {
    return k.commandsReceived == 4 && k.repliesSent == 2 && k.repliesDropped == 2;
  }));
}

TEST(SimulatorServer, RepliesSplitIntoPiecesWithPauses) {
  Faults faults;
  faults.splitPieces = 3;
  faults.splitPause = 150ms;
  Server server(Loopback(faults));
  LineClient client(server.port());
  const auto start = Clock::now();
  client.Send("@00M\r\n");
  EXPECT_EQ(client.ReadLine(), Line("@00OF000,S00,L0"));
  // Three pieces have two pauses of 150 ms between them, so the whole line cannot be there before
  // 300 ms.
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_TRUE(Reaches(server, [](const Counters& k) { return k.repliesSent == 1; }));
}

TEST(SimulatorServer, ClosesWhenTheNthCommandArrives) {
  Faults faults;
  faults.closeAfter = 2;
  Server server(Loopback(faults));
  LineClient first(server.port());
  first.Send(DimmerLine(0, 5));
  EXPECT_EQ(first.ReadLine(), OkLine(0));
  // This is the second command on the connection, the one that triggers the close, so no reply
  // comes for it.
  first.Send(DimmerLine(1, 6));
  EXPECT_EQ(first.ReadLine(), std::nullopt);
  // Confirms that the connection has ended and has not merely stayed silent.
  EXPECT_TRUE(first.PeerClosed());
  // Replies owed to earlier commands still go out, and the count is per connection.
  LineClient second(server.port());
  // The first command is answered, the second closes the connection and the third is never taken.
  // The level of channel 3 therefore stays 0.
  second.Send(DimmerLine(2, 7) + DimmerLine(3, 8) + DimmerLine(4, 9));
  EXPECT_EQ(second.ReadLine(), OkLine(2));
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_EQ(server.state().channels[3].level, 0);
  // Each connection had two commands counted, the closing one included, which makes 4; only the
  // first of each pair was answered, which makes 2.
  EXPECT_TRUE(Reaches(server, [](const Counters& k) {
    return k.connectionsOpen == 0 && k.commandsReceived == 4 && k.repliesSent == 2;
  }));
}

TEST(SimulatorServer, GarbageBeforeTheReply) {
  Faults faults;
  faults.garbage = Garbage::Before;
  // None of these bytes is a CR or LF, so garbage and reply reach the client as a single line.
  faults.garbageBytes = "#\xFF\x01";
  Server server(Loopback(faults));
  LineClient client(server.port());
  client.Send("@00F10077\r\n");
  EXPECT_EQ(client.ReadLine(), "#\xFF\x01@00OEF\r\n");
}

TEST(SimulatorServer, GarbageInsteadOfTheReply) {
  Faults faults;
  faults.garbage = Garbage::Instead;
  // This garbage ends like a real line, so reading one line would not show whether a reply follows
  // it. The test collects everything that arrives in 400 ms instead.
  faults.garbageBytes = "noise\r\n";
  Server server(Loopback(faults));
  LineClient client(server.port());
  client.Send("@00F10077\r\n");
  EXPECT_EQ(client.ReadFor(400ms), "noise\r\n");
  EXPECT_TRUE(Reaches(server, [](const Counters& k) {
    return k.garbageSent == 1 && k.repliesSent == 0 && k.commandsReceived == 1;
  }));
}

TEST(SimulatorServer, FaultsChangeWhileServing) {
  Server server(Loopback());
  std::atomic<bool> done{false};
  // Steps through delays of 0 to 2 ms and piece counts of 0 to 3, a new pair about every
  // millisecond, so the settings change while replies are under way.
  std::thread changer([&] {
    for (unsigned i = 0; !done; ++i) {
      Faults f;
      f.replyDelay = std::chrono::milliseconds(i % 3);
      f.splitPieces = i % 4;
      server.SetFaults(f);
      std::this_thread::sleep_for(1ms);
    }
  });
  LineClient client(server.port());
  // Every reply must come back whole and in turn, whichever settings were in force when it was
  // sent.
  for (int i = 0; i < 60; ++i) {
    client.Send(DimmerLine(i % 8, i));
    ASSERT_EQ(client.ReadLine(), OkLine(i % 8)) << i;
  }
  // The thread uses the server, so it is told to end and joined before the server can be
  // destroyed.
  done = true;
  changer.join();
  // A negative delay is refused with an exception even while the server is running, just as a bad
  // value is at construction.
  EXPECT_THROW(server.SetFaults(Faults{.replyDelay = -1ms}), std::invalid_argument);
}

TEST(SimulatorServer, ConfigurationChangesWhileServing) {
  Server server(Loopback());
  LineClient client(server.port());
  client.Send("@00F100\r\n");
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
  ControllerConfig bus;
  bus.eia485 = true;
  bus.id = 3;
  bus.replyChecksum = false;
  // The connection stays open across the change. The next command ends in the ID 03, and so does
  // its reply, which now carries no checksum; F100 in it shows that the level set before the
  // change was kept.
  server.SetConfig(bus);
  client.Send("@00M03\r\n");
  EXPECT_EQ(client.ReadLine(), "@00OF100,S00,L003\r\n");
  EXPECT_EQ(server.config().id, 3);
}

TEST(SimulatorServer, MalformedInputDoesNotStopOtherConnections) {
  Server server(Loopback());
  LineClient flooder(server.port());
  LineClient steady(server.port());
  // One MiB of Z without a line end, sent from its own thread so that the steady client can have
  // its exchanges during the flood.
  std::thread flood([&] {
    const std::string chunk(64 * 1024, 'Z');
    for (int i = 0; i < 16; ++i) flooder.Send(chunk);
  });
  for (int i = 0; i < 20; ++i) {
    steady.Send(DimmerLine(i % 8, i));
    ASSERT_EQ(steady.ReadLine(), OkLine(i % 8));
  }
  flood.join();
  {
    // Two clients that leave badly: one resets its connection, the other goes away in the middle
    // of a command when the block ends.
    LineClient rude(server.port());
    rude.Send("\xC3\xA9\x00\xFF@00F100");
    rude.Reset();
    LineClient unfinished(server.port());
    unfinished.Send("@00F1");
  }
  // The flood ends at the next CR LF with one refusal; the next command is served as usual.
  flooder.Send("\r\n@00F100\r\n\xFE\r\n");
  // Three lines have now ended on this connection. The flood and the single byte 0xFE are each
  // refused with N01, and the good command between them is carried out; the order of the replies
  // shows it. The checksum 4F is the low byte of 0x14F, the sum of "@00N01".
  EXPECT_EQ(flooder.ReadLine(), "@00N014F\r\n");
  EXPECT_EQ(flooder.ReadLine(), "@00OEF\r\n");
  EXPECT_EQ(flooder.ReadLine(), "@00N014F\r\n");
  steady.Send("@00C\r\n");
  EXPECT_EQ(steady.ReadLine(), Line("@00O00"));
  // Only the flooder and the steady client remain; the places of the two that left badly must have
  // been given up.
  EXPECT_TRUE(Reaches(server, [](const Counters& k) { return k.connectionsOpen == 2; }));
}

// A peer that sends without reading: once its replies back up, the server stops taking its
// commands (so memory stays bounded) but keeps serving others, and loses nothing.
TEST(SimulatorServer, UnreadRepliesHoldBackInputWithoutLoss) {
  Server server(Loopback());
  LineClient slow(server.port(), "127.0.0.1", 4096);
  constexpr int kCommands = 100000;  // replies far beyond the output bound and socket buffers
  // The sender needs its own thread: once the server stops taking input, Send can block until the
  // replies are read further down.
  std::thread writer([&] {
    for (int i = 0; i < kCommands; ++i) slow.Send(DimmerLine(i % 8, i % 256));
  });
  LineClient other(server.port());
  // A second client is answered while the first one is stuck, so one full connection does not hold
  // up the rest.
  other.Send("@00C\r\n");
  EXPECT_EQ(other.ReadLine(), Line("@00O00"));
  // Here the wait is meant to fail. With nobody reading, the count must still be short of 100000
  // after half a second, which shows that input is held back.
  EXPECT_FALSE(
      server.WaitFor([](const Counters& k) { return k.commandsReceived >= kCommands; }, 500ms));
  // Reading makes room again, the server takes the remaining commands, and every reply must come
  // in the order of its command.
  for (int i = 0; i < kCommands; ++i) ASSERT_EQ(slow.ReadLine(), OkLine(i % 8)) << i;
  writer.join();
  // The extra one is the reply to the other client's query.
  EXPECT_TRUE(Reaches(server, [](const Counters& k) { return k.repliesSent == kCommands + 1; }));
}

TEST(SimulatorServer, FourLineNetworkCommandGetsOneReply) {
  Server server(Loopback());
  LineClient client(server.port());
  // One command spread over four lines. Its single checksum comes after the last line and covers
  // the CR LF pairs between the lines as well.
  client.Send("@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0450000\r\nE03192.168.000.001" +
              Sum("@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0450000\r\nE03192.168.000.001") +
              "\r\n");
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
  // Waits longer than the server's own grouping time, so that a late reply to one of the inner
  // lines would be caught.
  EXPECT_EQ(client.ReadFor(Tessaran::Simulator::kGroupWait + 200ms), "");
  // The port comes from the line "E0450000": E04 is the item and 50000 its value.
  EXPECT_EQ(server.state().network.receivePort, 50000);
  // A lone "E01" without checksum could open the four-line form: it is answered after the wait.
  const auto start = Clock::now();
  client.Send("@00E01010.000.000.009\r\n");
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
  EXPECT_GE(Clock::now() - start, Tessaran::Simulator::kGroupWait);
  EXPECT_EQ(server.state().network.ipAddress, "010.000.000.009");
}

TEST(SimulatorServer, AnswersAfterThePeerStopsSending) {
  Faults faults;
  faults.replyDelay = 100ms;
  Server server(Loopback(faults));
  LineClient client(server.port());
  // Two complete commands and the beginning of a third. With the delay of 100 ms the replies are
  // still owed when the client stops sending; both must arrive, the unfinished command gets none,
  // and then the server closes.
  client.Send("@00F100\r\n@00E01010.000.000.009\r\n@00F1");
  client.ShutdownWrite();
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
  EXPECT_TRUE(client.WaitClosed());
}

// The count for dropping belongs to the whole server, unlike the one for closing, which starts
// anew on each connection. Three connections with one command each are commands 1, 2 and 3, and
// only the second goes unanswered.
TEST(SimulatorServer, NoReplyToEveryNthCommandCountsAcrossConnections) {
  Faults faults;
  faults.dropEvery = 2;
  Server server(Loopback(faults));
  LineClient first(server.port());
  first.Send(DimmerLine(0, 1));
  EXPECT_EQ(first.ReadLine(), OkLine(0));
  LineClient second(server.port());
  second.Send(DimmerLine(1, 2));
  EXPECT_EQ(second.ReadFor(300ms), "") << "the second command of the simulator";
  LineClient third(server.port());
  third.Send(DimmerLine(2, 3));
  EXPECT_EQ(third.ReadLine(), OkLine(2));
}

// Leftover clients that hold every place, each in its own way of not being served.
struct Holders {
  const char* name;
  const char* bytes;  // what each holder sends and then leaves unfinished
};

// Has no members of its own; it exists to hand the parameter to the test.
class FullSimulator : public testing::TestWithParam<Holders> {};

TEST_P(FullSimulator, LetsANewClientInByClosingTheLongestIdle) {
  Options options = Loopback();
  Server server(options);
  std::vector<std::unique_ptr<LineClient>> holders;
  for (std::size_t i = 0; i < options.maxConnections; ++i) {
    holders.push_back(std::make_unique<LineClient>(server.port()));
    holders.back()->Send(GetParam().bytes);
  }
  // Every place has to be taken before the newcomer connects, or it would simply be given a free
  // one and nothing would be closed.
  ASSERT_TRUE(Reaches(
      server, [&](const Counters& k) { return k.connectionsOpen == options.maxConnections; }));
  LineClient client(server.port());
  client.Send(DimmerLine(0, 5));
  EXPECT_EQ(client.ReadLine(1000ms), OkLine(0));
  EXPECT_TRUE(holders.front()->WaitClosed()) << "the first holder was idle longest";
  // Exactly one holder had to go to make room for one client.
  EXPECT_EQ(server.counters().connectionsIdleClosed, 1U);
}

// The name becomes the end of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Holders, FullSimulator,
                         testing::Values(Holders{"idle", ""}, Holders{"half_a_line", "@00F1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatorServer, ANewcomerNeverClosesAHostThatJustCommanded) {
  Options options = Loopback();
  options.maxConnections = 2;
  Server server(options);
  LineClient active(server.port());
  active.Send(DimmerLine(0, 1));
  ASSERT_EQ(active.ReadLine(), OkLine(0));
  LineClient quiet(server.port());  // idle for less time than the active one, but silent
  // The quiet client must already hold the second place when the newcomer arrives, otherwise no
  // choice has to be made.
  ASSERT_TRUE(Reaches(server, [](const Counters& k) { return k.connectionsOpen == 2; }));
  LineClient newcomer(server.port());
  newcomer.Send(DimmerLine(1, 2));
  EXPECT_EQ(newcomer.ReadLine(), OkLine(1));
  // The connection without any command gives way, although the active one has been open longer.
  EXPECT_TRUE(quiet.WaitClosed());
  active.Send(DimmerLine(0, 3));
  EXPECT_EQ(active.ReadLine(), OkLine(0)) << "the host that had commanded kept its place";
  // Now both places belong to clients that commanded a moment ago, so the late one is turned away
  // itself. That is not counted as an idle close, and the total stays at 1.
  LineClient late(server.port());
  EXPECT_TRUE(late.WaitClosed()) << "both places are in use";
  EXPECT_EQ(server.counters().connectionsIdleClosed, 1U);
}

TEST(SimulatorServer, ANewcomerIsClosedWhenEveryConnectionIsOwedAReply) {
  Faults faults;
  faults.replyDelay = 500ms;
  Options options = Loopback(faults);
  options.maxConnections = 1;
  Server server(options);
  LineClient first(server.port());
  first.Send(DimmerLine(0, 1));
  // The command has been received but its reply is held for 500 ms, so the only place is owed a
  // reply at the moment the second client connects.
  ASSERT_TRUE(Reaches(server, [](const Counters& k) { return k.commandsReceived == 1; }));
  LineClient second(server.port());
  EXPECT_TRUE(second.WaitClosed());
  // The first connection was not given up for the newcomer and still gets its answer.
  EXPECT_EQ(first.ReadLine(), OkLine(0));
}

TEST(SimulatorServer, ClosesConnectionsIdleBeyondTheBound) {
  Options options = Loopback();
  options.idleTimeout = 500ms;
  Server server(options);
  LineClient idle(server.port());
  LineClient partial(server.port());
  partial.Send("@00F1");
  LineClient busy(server.port());
  const auto start = Clock::now();
  // Commands more often than the bound keep a connection open.
  while (Clock::now() - start < 1500ms) {
    busy.Send(DimmerLine(1, 2));
    ASSERT_EQ(busy.ReadLine(), OkLine(1));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(idle.WaitClosed());
  // Half a line sent at the start does not keep a connection open.
  EXPECT_TRUE(partial.WaitClosed());
  busy.Send(DimmerLine(1, 3));
  EXPECT_EQ(busy.ReadLine(), OkLine(1));
  EXPECT_EQ(server.counters().connectionsIdleClosed, 2U);
}

TEST(SimulatorServer, StopClosesEveryConnection) {
  Server server(Loopback());
  LineClient a(server.port());
  LineClient b(server.port());
  ASSERT_TRUE(Reaches(server, [](const Counters& k) { return k.connectionsOpen == 2; }));
  server.Stop();
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(b.WaitClosed());
  // Stopping a second time is allowed, and the counters can still be read afterwards.
  server.Stop();
  EXPECT_EQ(server.counters().connectionsOpen, 0U);
}

TEST(SimulatorServer, RefusesWhatItCannotServe) {
  Server server(Loopback());
  Options taken = Loopback();
  taken.port = server.port();
  // The first server still holds this port, so the failure comes from the system and has a
  // different type from the three bad option values below.
  EXPECT_THROW(Server{taken}, std::system_error);
  Options empty = Loopback();
  empty.address.clear();
  EXPECT_THROW(Server{empty}, std::invalid_argument);
  ControllerConfig config;
  config.id = 100;
  EXPECT_THROW(Server{Loopback({}, config)}, std::invalid_argument);
  EXPECT_THROW(Server{Loopback(Faults{.splitPause = -5ms})}, std::invalid_argument);
}

TEST(SimulatorServer, ServesIpv6Loopback) {
  Options options = Loopback();
  options.address = "::1";
  // Declared outside the try block so that the server lives on for the rest of the test.
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(options);
  } catch (const std::system_error&) {
    // Only a system error counts as missing IPv6; an exception of another type still fails the
    // test.
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  // The brackets keep the colons of the address apart from the one before the port.
  EXPECT_EQ(server->endpoint(), "[::1]:" + std::to_string(server->port()));
  LineClient client(server->port(), "::1");
  client.Send("@00F10077\r\n");
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
}

TEST(SimulatorServer, LogsEachExchange) {
  // The mutex and the list are declared before the server and so are destroyed after it; the
  // server can still log while it shuts down.
  std::mutex mutex;
  std::vector<std::string> lines;
  Options options = Loopback();
  options.log = [&](std::string_view line) {
    const std::lock_guard lock(mutex);
    lines.emplace_back(line);
  };
  Server server(options);
  LineClient client(server.port());
  client.Send("@00F10077\r\n\x01\r\n");
  EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
  EXPECT_EQ(client.ReadLine(), "@00N014F\r\n");
  // Declared after the server, this lock is released before the server's destructor runs, so a
  // last log line cannot wait on it forever.
  const std::lock_guard lock(mutex);
  const std::vector<std::string> expected = {"#1 < @00F10077", "#1 > @00OEF", "#1 < \\x01",
                                             "#1 > @00N014F"};
  // One line for the connection and two for each exchange. More may follow, so only the first five
  // are compared.
  ASSERT_GE(lines.size(), 5U);
  EXPECT_TRUE(lines[0].starts_with("#1 connected from 127.0.0.1:")) << lines[0];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 5), expected);
}

// Collects what another thread writes, and lets the test wait for a piece of it.
class SharedText : public std::streambuf {
 public:
  // Returns all the text so far, both when the needle was found and when the five seconds ran out,
  // so the caller has to look for what it needs itself.
  std::string WaitFor(std::string_view needle) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return text_.find(needle) != std::string::npos; });
    return text_;
  }

 protected:
  // No buffer is set up for this stream, so a single character arrives here and is passed on to
  // the same locked append as longer text.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    {
      const std::lock_guard lock(mutex_);
      text_.append(s, static_cast<std::size_t>(n));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    changed_.notify_all();
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

TEST(SimulatorRun, ServesUntilStopSignal) {
  SharedText outText;
  SharedText errText;
  std::ostream out(&outText);
  std::ostream err(&errText);
  // Written by the runner thread and read only after join, so it needs no lock; -1 differs from
  // the 0 expected at the end.
  int status = -1;
  std::thread runner([&] { status = Tessaran::Simulator::RunUntilSignal(Loopback(), out, err); });
  // Waits for the end of the line, not just for its beginning, so that the port number in it is
  // complete.
  const std::string banner = outText.WaitFor("\n");
  const std::string marker = "listening on 127.0.0.1:";
  const auto at = banner.find(marker);
  ASSERT_NE(at, std::string::npos) << banner;
  const auto port = static_cast<uint16_t>(std::stoi(banner.substr(at + marker.size())));
  {
    LineClient client(port);
    client.Send("@00F10077\r\n");
    EXPECT_EQ(client.ReadLine(), "@00OEF\r\n");
  }
  // The runner blocks the signal and waits for it; only its thread is told.
  pthread_kill(runner.native_handle(), SIGTERM);
  runner.join();
  EXPECT_EQ(status, 0);
  EXPECT_NE(outText.WaitFor("stopped").find("stopped: 1 commands, 1 replies"), std::string::npos);
}

TEST(SimulatorRun, ReportsAStartFailure) {
  Server holder(Loopback());
  Options options = Loopback();
  options.port = holder.port();
  SharedText outText;
  SharedText errText;
  std::ostream out(&outText);
  std::ostream err(&errText);
  // Called directly on the test's thread: the port is already taken, so the call returns 2 without
  // waiting for a signal.
  EXPECT_EQ(Tessaran::Simulator::RunUntilSignal(options, out, err), 2);
  EXPECT_NE(errText.WaitFor("\n").find("cannot start the simulator: cannot listen on 127.0.0.1:"),
            std::string::npos);
}

}  // namespace
