// The link under a Controller: connect failures, timeouts, refusals, a peer that closes or cuts
// a line, floods, reconnecting after the controller comes back, and Disconnect.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "simulator/server.h"
#include "support/controller_events.h"
#include "support/fake_controller.h"
#include "support/flood_peer.h"
#include "support/frames.h"
#include "support/oracle.h"
#include "support/process_resources.h"
#include "tessaran/controller/internal/tcp_link.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
using Tessaran::ControllerEventKind;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;
using tessaran_test::Chunk;
using tessaran_test::EventLog;
using tessaran_test::FakeController;
using tessaran_test::Line;
using tessaran_test::Then;

ControllerOptions Fast(uint16_t port, std::shared_ptr<EventLog> log = {}) {
  ControllerOptions o;
  o.port = port;
  o.connectTimeout = 300ms;
  o.replyTimeout = 100ms;
  o.reconnectDelayMin = 20ms;
  o.reconnectDelayMax = 80ms;
  o.observer = std::move(log);
  return o;
}

TEST(ControllerConnect, FailuresCarryTheirReason) {
  tessaran_test::RefusingPort refusing;
  Controller a(Fast(refusing.port()));
  const Outcome refused = a.Connect();
  EXPECT_EQ(refused.error, Errc::ConnectionRefused) << refused.error.message();
  EXPECT_FALSE(a.connected());
  EXPECT_EQ(a.SetLevel(1, 1).error, Errc::NotConnected);

  tessaran_test::UnresponsiveListener silent;
  if (!silent.full()) GTEST_SKIP() << "backlog could not be filled";
  Controller b(Fast(silent.port()));
  const Outcome timedOut = b.Connect();
  EXPECT_EQ(timedOut.error, Errc::ConnectTimeout) << timedOut.error.message();
  EXPECT_GE(timedOut.elapsed, 250ms);
  EXPECT_LT(timedOut.elapsed, 3000ms);
}

// A connect made at once after a disconnect that cut an earlier connect short keeps its own
// bound: the cut connect, ending after the new one began, leaves the new one's timer alone.
TEST(ControllerConnect, AConnectRightAfterACutShortOneStillTimesOut) {
  tessaran_test::UnresponsiveListener silent;
  if (!silent.full()) GTEST_SKIP() << "backlog could not be filled";
  Controller c(Fast(silent.port()));
  std::promise<Outcome> cut;
  std::promise<Outcome> second;
  c.ConnectAsync([&](Outcome o) { cut.set_value(std::move(o)); });
  // From the disconnect's completion, on the engine: the cut connect's end is still to come.
  c.DisconnectAsync(
      [&](const Outcome&) { c.ConnectAsync([&](Outcome o) { second.set_value(std::move(o)); }); });
  EXPECT_EQ(cut.get_future().get().error, Errc::Cancelled);
  auto again = second.get_future();
  ASSERT_EQ(again.wait_for(5s), std::future_status::ready) << "the second connect has no bound";
  const Outcome timedOut = again.get();
  EXPECT_EQ(timedOut.error, Errc::ConnectTimeout) << timedOut.error.message();
  EXPECT_LT(timedOut.elapsed, 3000ms);
}

// With no descriptor left for the socket, the outcome says so rather than a bare link error,
// and the next attempt after one has been freed goes on as usual.
TEST(ControllerConnect, RunningOutOfDescriptorsIsNamed) {
#if defined(__SANITIZE_ADDRESS__)
  // That build also checks dynamic types (UBSan), and the check opens a pipe of its own the
  // first time it meets a type: with no descriptor left it reports such a call as invalid.
  GTEST_SKIP() << "the type checker of this build needs descriptors itself";
#endif
  tessaran_test::RefusingPort refusing;
  ControllerOptions o = Fast(refusing.port());
  o.reconnect = false;
  const auto engine = std::make_shared<Tessaran::ControllerEngine>();
  {
    // A host that has been running: its engine has waited on a socket before. (The sanitizers'
    // runtime also needs a descriptor to check a call it has not seen yet.)
    Controller earlier(o, engine);
    ASSERT_EQ(earlier.Connect().error, Errc::ConnectionRefused);
  }
  Controller controller(o, engine);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> spent;
  {
    // A low limit, so that filling it takes a few descriptors, not a million.
    const int highest = ::dup(0);
    ASSERT_GE(highest, 0);
    spent.push_back(highest);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest) + 8;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) spent.push_back(fd);
  }
  const Outcome out = controller.Connect();
  for (const int fd : spent) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(out.error, Errc::TooManyOpenFiles) << out.error.message();
  EXPECT_EQ(out.error.message(), "no file descriptor left for the connection");
  EXPECT_EQ(controller.Connect().error, Errc::ConnectionRefused);
}

// One answer per case to the first line; what the outcome says about it.
TEST(ControllerReplies, EachAnswerGetsItsOutcome) {
  struct Case {
    const char* what;
    std::vector<Chunk> answer;
    Errc error;  // empty Errc{}: accepted
    int writes;
    const char* comment;
    const char* unended = "";
  };
  const std::vector<Case> cases = {
      {"accepted", {{Line("@00O")}}, Errc{}, 1, "OK"},
      {"refused", {{Line("@00N03")}}, Errc::ControllerRefused, 1, "NG 설정 범위를 벗어난 오류"},
      {"bad checksum", {{"@00OEE\r\n"}}, Errc::InvalidRcvChecksum, 1, "수신 체크섬 오류"},
      {"answered on the second write", {{Line("@00O"), 150ms}}, Errc{}, 2, "OK"},
      {"silent", {}, Errc::Timeout, 3, "시간"},
      {"closed", {{"", 0ms, Then::Close}}, Errc::ClosedByController, 1, ""},
      {"line cut by a close",
       {{"@00O", 0ms, Then::Close}},
       Errc::ReplyWithoutLineEnd,
       1,
       "",
       "@00O"},
      {"no line end until the last timeout",
       {{"@00O"}},
       Errc::ReplyWithoutLineEnd,
       3,
       "시간",
       "@00O"},
      {"flood", {{std::string(10000, 'A') + "\r\n"}}, Errc::ReplyTooLong, 1, ""},
      {"flood without a line end", {{std::string(10000, 'A')}}, Errc::ReplyTooLong, 3, "시간"},
  };
  for (const auto& c : cases) {
    FakeController fake([&](const std::string&, std::size_t index) {
      return index == 0 ? c.answer : std::vector<Chunk>{};
    });
    Controller controller(Fast(fake.port()));
    ASSERT_TRUE(controller.Connect()) << c.what;
    const Outcome out = controller.SetLevel(1, 100);
    EXPECT_EQ(out.accepted, c.error == Errc{}) << c.what;
    if (c.error != Errc{}) {
      EXPECT_EQ(out.error, c.error) << c.what << ": " << out.error.message();
    }
    EXPECT_EQ(out.writes, c.writes) << c.what;
    EXPECT_EQ(out.comment, c.comment) << c.what;
    EXPECT_EQ(out.unended, c.unended) << c.what;
    EXPECT_EQ(out.frame, "@00F10077\r\n") << c.what;
  }
}

TEST(ControllerReplies, AfterAFloodTheNextCommandGetsItsOwnReply) {
  FakeController fake([](const std::string&, std::size_t index) {
    if (index == 0) return std::vector<Chunk>{{std::string(1 << 20, 'A') + "\r\n"}};
    return std::vector<Chunk>{{Line("@00N01")}};
  });
  Controller controller(Fast(fake.port()));
  ASSERT_TRUE(controller.Connect());
  EXPECT_EQ(controller.SetLevel(1, 1).error, Errc::ReplyTooLong);
  const Outcome next = controller.SetLevel(1, 2);
  EXPECT_EQ(next.error, Errc::ControllerRefused) << next.error.message() << " " << next.reply;
  EXPECT_EQ(next.comment, "NG 명령 불량 오류");
}

// A peer that never stops sending, with line ends or without: its controller's command ends
// without an answer, the other controller on the same engine thread keeps getting its own, and
// what the flood brings is read and dropped as it comes, so memory does not grow with it.
TEST(ControllerReplies, APeerThatNeverStopsSendingHoldsUpNoOtherController) {
  for (const std::string& block :
       {std::string(std::size_t{64} * 1024, 'x'), std::string(std::size_t{8} * 1024, '\n')}) {
    tessaran_test::FloodPeer flood(block);
    Tessaran::Simulator::Options so;
    so.port = 0;
    Tessaran::Simulator::Server server(so);
    auto engine = std::make_shared<Tessaran::ControllerEngine>(1);
    Controller quiet(Fast(server.port()), engine);
    Controller flooded(Fast(flood.port()), engine);
    ASSERT_TRUE(quiet.Connect());
    ASSERT_TRUE(flooded.Connect());
    const bool peakReset = tessaran_test::ResetPeakResident();
    const std::size_t before = peakReset ? tessaran_test::ResidentKiB() : 0;
    auto drowned = flooded.SetLevelAsync(1, 1);
    for (int level = 1; level <= 5; ++level) {
      auto answer = quiet.SetLevelAsync(2, level);
      ASSERT_EQ(answer.wait_for(3s), std::future_status::ready) << "the engine is stuck in a read";
      EXPECT_TRUE(answer.get());
    }
    ASSERT_EQ(drowned.wait_for(3s), std::future_status::ready);
    EXPECT_FALSE(drowned.get());
    EXPECT_GT(flood.Written(), std::size_t{1} << 20);
    if (peakReset) {
      EXPECT_LT(tessaran_test::PeakResidentKiB() - before, 64U * 1024)
          << "resident memory grew with the flood";
    }
  }
}

TEST(ControllerReconnect, ComesBackWhenTheSimulatorRestartsOnTheSamePort) {
  Tessaran::Simulator::Options so;
  so.port = 0;
  auto server = std::make_unique<Tessaran::Simulator::Server>(so);
  const uint16_t port = server->port();
  auto log = std::make_shared<EventLog>();
  Controller controller(Fast(port, log));
  ASSERT_TRUE(controller.Connect());
  ASSERT_TRUE(controller.SetLevel(1, 10));

  server.reset();
  ASSERT_TRUE(log->WaitFor(ControllerEventKind::Reconnecting, 1, 5s));
  EXPECT_FALSE(controller.connected());
  EXPECT_EQ(controller.SetLevel(1, 11).error, Errc::NotConnected);

  so.port = port;
  server = std::make_unique<Tessaran::Simulator::Server>(so);
  ASSERT_TRUE(log->WaitFor(ControllerEventKind::Connected, 2, 5s));
  const Outcome after = controller.SetLevel(1, 12);
  ASSERT_TRUE(after) << after.error.message();
  EXPECT_EQ(server->state().channels[0].level, 12);
}

// A station that starts before its controller: the failed first Connect goes on trying, with
// the same back-off, until the controller answers.
TEST(ControllerReconnect, AFirstConnectThatFailsKeepsTrying) {
  Tessaran::Simulator::Options so;
  so.port = 0;
  auto server = std::make_unique<Tessaran::Simulator::Server>(so);
  const uint16_t port = server->port();
  server.reset();  // nothing listens there now
  auto log = std::make_shared<EventLog>();
  Controller controller(Fast(port, log));
  EXPECT_EQ(controller.Connect().error, Errc::ConnectionRefused);
  ASSERT_TRUE(log->WaitFor(ControllerEventKind::Reconnecting, 3, 5s));
  std::vector<std::chrono::milliseconds> delays;
  for (const auto& e : log->Events()) {
    if (e.kind == ControllerEventKind::Reconnecting) delays.push_back(e.delay);
  }
  delays.resize(3);
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{20ms, 40ms, 80ms}));

  so.port = port;
  server = std::make_unique<Tessaran::Simulator::Server>(so);
  ASSERT_TRUE(log->WaitFor(ControllerEventKind::Connected, 1, 5s));
  const Outcome after = controller.SetLevel(1, 12);
  ASSERT_TRUE(after) << after.error.message();
  EXPECT_EQ(server->state().channels[0].level, 12);
}

TEST(ControllerReconnect, OffMeansAFailedConnectIsNotRetried) {
  tessaran_test::RefusingPort refusing;
  auto log = std::make_shared<EventLog>();
  ControllerOptions o = Fast(refusing.port(), log);
  o.reconnect = false;
  Controller controller(o);
  EXPECT_EQ(controller.Connect().error, Errc::ConnectionRefused);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(log->Count(ControllerEventKind::Reconnecting), 0U);
  EXPECT_EQ(log->Count(ControllerEventKind::Failed), 1U);
}

TEST(ControllerReconnect, OffMeansALostConnectionStaysClosed) {
  FakeController fake([](const std::string&, std::size_t) {
    return std::vector<Chunk>{{"", 0ms, Then::Close}};
  });
  auto log = std::make_shared<EventLog>();
  ControllerOptions o = Fast(fake.port(), log);
  o.reconnect = false;
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  EXPECT_EQ(controller.SetLevel(1, 1).error, Errc::ClosedByController);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(log->Count(ControllerEventKind::Reconnecting), 0U);
  EXPECT_EQ(fake.Connections(), 1U);
  // An explicit Connect still opens it again.
  EXPECT_TRUE(controller.Connect());
}

TEST(ControllerEvents, WritesRetriesAndTheReplyAreReported) {
  FakeController fake([](const std::string& line, std::size_t index) {
    if (index < 3) return std::vector<Chunk>{};
    return std::vector<Chunk>{{tessaran_test::StatusAnswer(line).value_or(Line("@00O"))}};
  });
  auto log = std::make_shared<EventLog>();
  Controller controller(Fast(fake.port(), log));
  ASSERT_TRUE(controller.Connect());
  EXPECT_EQ(controller.SetLevel(1, 100).error, Errc::Timeout);
  EXPECT_TRUE(controller.SetLevel(1, 100));
  std::vector<std::pair<ControllerEventKind, int>> seen;
  for (const auto& e : log->Events()) {
    if (e.kind != ControllerEventKind::Discarded) seen.emplace_back(e.kind, e.write);
  }
  const std::vector<std::pair<ControllerEventKind, int>> expected = {
      {ControllerEventKind::Connected, 0}, {ControllerEventKind::Written, 1},
      {ControllerEventKind::Retried, 2},   {ControllerEventKind::Retried, 3},
      {ControllerEventKind::Written, 1},   {ControllerEventKind::Reply, 0},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(log->Events().back().text, "@00OEF");
  // Each names its controller, so that one observer can serve many.
  for (const auto& e : log->Events()) {
    EXPECT_EQ(e.controller, "tcp://127.0.0.1:" + std::to_string(fake.port()));
    EXPECT_EQ(e.id, -1);
  }
}

// How a socket's failure reads: a peer that closed, one that stopped answering (keepalive or
// retransmission gave up) and a process out of descriptors are three different stories.
TEST(ControllerLinkErrors, EachSocketFailureHasItsOwnCode) {
  const std::vector<std::pair<asio::error_code, Errc>> cases = {
      {asio::error::eof, Errc::ClosedByController},
      {asio::error::connection_reset, Errc::ClosedByController},
      {asio::error::timed_out, Errc::StoppedAnswering},
      {asio::error::connection_refused, Errc::ConnectionRefused},
      {asio::error::no_descriptors, Errc::TooManyOpenFiles},
      {asio::error_code(ENFILE, asio::system_category()), Errc::TooManyOpenFiles},
      {asio::error::network_unreachable, Errc::HostUnreachable},
      {asio::error::access_denied, Errc::LinkError},
  };
  for (const auto& [cause, expected] : cases) {
    EXPECT_EQ(Tessaran::controller_internal::LinkErrorCode(cause), expected) << cause.message();
  }
  EXPECT_EQ(std::error_code(Errc::StoppedAnswering).message(), "controller stopped answering");
}

// Attempts to reopen a lost connection come ever later, up to the bound.
TEST(ControllerReconnect, BackOffDoublesUpToItsBound) {
  auto fake = std::make_unique<FakeController>();
  auto log = std::make_shared<EventLog>();
  ControllerOptions o = Fast(fake->port(), log);
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  fake.reset();  // closes the connection, and the port refuses from now on
  ASSERT_TRUE(log->WaitFor(ControllerEventKind::Reconnecting, 5, 5s));
  std::vector<std::chrono::milliseconds> delays;
  for (const auto& e : log->Events()) {
    if (e.kind == ControllerEventKind::Reconnecting) delays.push_back(e.delay);
  }
  delays.resize(5);
  const std::vector<std::chrono::milliseconds> expected = {20ms, 40ms, 80ms, 80ms, 80ms};
  EXPECT_EQ(delays, expected);
  EXPECT_EQ(controller.Disconnect().error, std::error_code{});
}

TEST(ControllerDisconnect, CancelsWhatIsQueuedAndInFlight) {
  FakeController fake;  // never answers
  auto log = std::make_shared<EventLog>();
  ControllerOptions o = Fast(fake.port(), log);
  o.replyTimeout = 10s;
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  std::vector<std::future<Outcome>> pending;
  for (int i = 1; i <= 4; ++i) pending.push_back(controller.SetLevelAsync(1, i));
  ASSERT_TRUE(fake.WaitForLines(1, 2s));
  EXPECT_TRUE(controller.Disconnect());
  for (auto& f : pending) {
    ASSERT_EQ(f.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(f.get().error, Errc::Cancelled);
  }
  EXPECT_EQ(fake.Lines().size(), 1U) << "queued commands must not be written";
  EXPECT_TRUE(fake.WaitForPeerClose(2s));
  EXPECT_EQ(log->Count(ControllerEventKind::Disconnected), 1U);
  EXPECT_EQ(controller.SetLevel(1, 1).error, Errc::NotConnected);
}

}  // namespace
