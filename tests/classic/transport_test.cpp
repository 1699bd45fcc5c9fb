/*
 * Drives the TCP transport from outside, against a scripted peer on the local machine, and checks
 * what reaches the wire, the callback, the console, the debug output and the message boxes. A test
 * usually connects, sends a command, starts a receive and then waits either with WaitFor, which
 * leaves the message loop idle, or with RunLoopUntil, which lets the retry ticks run on the test's
 * own thread. That choice decides whether an unanswered command is retried or simply runs into the
 * read timeout. The time limits rest on a tick of about one second and a read timeout of about
 * four.
 */
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_controller.h"
#include "support/open_transport.h"
#include "support/recorders.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::ClsTcpIpComTh;
using Tessaran::MessageLoop;
using tessaran_test::Chunk;
using tessaran_test::Clock;
using tessaran_test::FakeController;
using tessaran_test::kCommand;
using tessaran_test::kReply;
using tessaran_test::Ms;

// The transport adds a line feed of its own to what it echoes, so a command that already ends in
// CR LF shows up on the console with two line feeds.
const std::string kEcho = kCommand + "\n";
const std::string kConnectText =
    "컨트롤러와 통신 할 수 없습니다. 통신 설정과 컨트롤러의 상태를 확인하십시오.";

using tessaran_test::Since;

// Answers the lines with the given indexes, each with the reply at once.
FakeController::Responder AnswerLines(const std::vector<std::size_t>& indexes) {
  // The list is captured by value because the responder runs long after the argument, often a
  // temporary, is gone. An index counts the lines the controller has received, retries included,
  // and an empty result leaves that line unanswered.
  return [indexes](const std::string&, std::size_t index) {
    for (const auto i : indexes) {
      if (i == index) return std::vector<Chunk>{{kReply}};
    }
    return std::vector<Chunk>{};
  };
}

class Transport : public tessaran_test::TransportTest {
 protected:
  std::vector<std::string> ConsoleFrom(std::size_t first) const {
    const auto all = out.Console();
    // Clamping to the size gives an empty list when nothing was written since the mark, or when
    // the mark lies past the end, instead of an iterator beyond it.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
  }

  // Belongs to the fixture and not to a test body, so it is still there when the locals of the
  // body are destroyed, and it keeps the calls of several receives in order.
  tessaran_test::CallbackRecorder calls;
};

// --- Open ---

TEST_F(Transport, OpenConnectsAndWritesTheConnectedStateToTheDebugOutput) {
  FakeController controller;
  ClsTcpIpComTh t("127.0.0.1", controller.port());
  EXPECT_EQ(t.Ip_Id, "127.0.0.1");
  EXPECT_TRUE(t.Open());
  EXPECT_TRUE(controller.WaitForConnections(1, 5s));
  EXPECT_EQ(out.Debug(), std::vector<std::string>{"connected =False\n"});
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(Transport, OpenResolvesAHostName) {
  FakeController controller;
  ClsTcpIpComTh t("localhost", controller.port());
  EXPECT_TRUE(t.Open());
  EXPECT_TRUE(controller.WaitForConnections(1, 5s));
}

// Three ways for a connect to fail: a port that answers with a refusal, a listener whose full
// backlog leaves the connect hanging, and a number that is no TCP port.
enum class Target { Refusing, Unanswering, BadPort };

struct OpenFailure {
  const char* name;
  Target target;
  // Decides whether exactly one box or none is expected; the result of Open is false either way.
  bool boxesOn;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const OpenFailure& c, std::ostream* os) {
  *os << c.name;
}

class OpenFails : public Transport, public testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFails, WithTheConnectBoxUnlessSwitchedOff) {
  const OpenFailure& c = GetParam();
  tessaran_test::RefusingPort refusing;
  // Held by pointer because only the unanswered case needs it, and declared out here so that the
  // listener lives on until Open has returned.
  std::unique_ptr<tessaran_test::UnresponsiveListener> silent;
  int32_t port = refusing.port();
  if (c.target == Target::Unanswering) {
    silent = std::make_unique<tessaran_test::UnresponsiveListener>();
    // With room left in the backlog the system would complete the connect, and the case would no
    // longer test an unanswered one.
    ASSERT_TRUE(silent->full()) << "could not fill the listener's backlog";
    port = silent->port();
  } else if (c.target == Target::BadPort) {
    // Above 65535, the highest TCP port. Cut down to 16 bits it would become 4464, so a quick
    // failure without a range check would depend on who listens there.
    port = 70000;
  }
  ClsTcpIpComTh t("127.0.0.1", port);
  t.SetEnableMsgbox(c.boxesOn);
  const auto start = Clock::now();
  EXPECT_FALSE(t.Open());
  const Ms took = Since(start);
  if (c.target == Target::Unanswering) {
    // An unanswered connect is given up after about three seconds. The lower limit allows 100 ms
    // of timer slack, and the upper one is wide so that a loaded machine does not fail the test.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 10000ms);
  } else {
    EXPECT_LT(took, 2000ms) << "a refused connect must not wait for the bound";
  }
  const auto b = boxes.Boxes();
  // Must stop the test on a mismatch, since the checks below index the first box.
  ASSERT_EQ(b.size(), c.boxesOn ? 1U : 0U);
  if (c.boxesOn) {
    EXPECT_EQ(b[0].text, kConnectText);
    EXPECT_EQ(b[0].caption, "연결 오류");
    EXPECT_EQ(b[0].icon, Tessaran::MessageBoxIcon::Error);
    // Open shows its box on the thread that called it, unlike a failing receive, whose box comes
    // from the receive thread.
    EXPECT_EQ(b[0].thread, std::this_thread::get_id());
  }
  // Without a client the transport is unusable and fails silently.
  t.Send(kCommand);
  EXPECT_FALSE(t.ReceiveStart(calls.Callback()));
  EXPECT_TRUE(out.Console().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFails,
                         testing::Values(OpenFailure{"refused", Target::Refusing, true},
                                         OpenFailure{"refused_boxes_off", Target::Refusing, false},
                                         OpenFailure{"unanswered", Target::Unanswering, true},
                                         OpenFailure{"unanswered_boxes_off", Target::Unanswering,
                                                     false},
                                         OpenFailure{"port_out_of_range", Target::BadPort, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed Open leaves the transport without a client, and a second call does not build a new one.
// It still returns false with the same box, but without another attempt that could take time.
TEST_F(Transport, SecondOpenOnAFailedTransportFailsAtOnce) {
  tessaran_test::RefusingPort refusing;
  ClsTcpIpComTh t("127.0.0.1", refusing.port());
  EXPECT_FALSE(t.Open());
  const auto start = Clock::now();
  EXPECT_FALSE(t.Open());
  EXPECT_LT(Since(start), 1000ms);
  const auto b = boxes.Boxes();
  ASSERT_EQ(b.size(), 2U);
  EXPECT_EQ(b[1].text, kConnectText);
  EXPECT_EQ(b[1].caption, "연결 오류");
  // The first writes the client's state and why it failed; the second has no client whose state
  // it could write, only that it has none.
  const auto debug = out.Debug();
  ASSERT_EQ(debug.size(), 3U);
  EXPECT_EQ(debug[0], "connected =False\n");
  EXPECT_NE(debug[1].find("Connection refused"), std::string::npos) << debug[1];
  EXPECT_NE(debug[2].find("no client"), std::string::npos) << debug[2];
}

TEST_F(Transport, NeverOpenedTransportWritesNothingAndStartsNoReceive) {
  FakeController controller;
  ClsTcpIpComTh t("127.0.0.1", controller.port());
  t.Send(kCommand);
  EXPECT_FALSE(t.ReceiveStart(calls.Callback()));
  // Longer than one tick, so a timer started by mistake would fire in here and leave a retry line
  // on the console.
  MessageLoop::RunFor(1300ms);  // no timer may have been started
  EXPECT_TRUE(out.Console().empty());
  EXPECT_EQ(controller.Connections(), 0U);
  t.Close();
  EXPECT_EQ(calls.Count(), 0U);
  EXPECT_EQ(boxes.Count(), 0U);
}

// --- A command and its reply ---

TEST_F(Transport, CommandGoesOutAndTheReplyComesBackOnTheReceiveThread) {
  FakeController controller(AnswerLines({0}));
  auto t = Connect(controller);
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  // The wait does not run the message loop, so the reply has to reach the callback without any
  // help from this thread.
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  EXPECT_EQ(controller.Received(), kCommand);
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::NoError);
  EXPECT_EQ(c[0].text, kReply);
  EXPECT_NE(c[0].thread, std::this_thread::get_id());
  // The echo is written by Send before the receive starts, so it comes first. The reply gets an
  // extra line feed after its own CR LF, as the echo does.
  EXPECT_EQ(out.Console(), (std::vector<std::string>{kEcho, kReply + "\n"}));
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(Transport, NonAsciiCommandGoesOutAsShiftJisAndIsEchoedAsText) {
  FakeController controller;
  auto t = Connect(controller);
  t->Send("テスト\r\n");
  ASSERT_TRUE(controller.WaitForLines(1, 5s));
  // Each of the three characters takes two bytes in Shift_JIS, for example 83 65 for the first,
  // while CR LF stays as it is. The console line keeps the text unconverted.
  EXPECT_EQ(controller.Received(), "\x83\x65\x83\x58\x83\x67\r\n");
  EXPECT_EQ(out.Console(), std::vector<std::string>{"テスト\r\n\n"});
}

struct ReplyShape {
  const char* name;
  std::vector<Chunk> chunks;
  std::string text;
};

void PrintTo(const ReplyShape& c, std::ostream* os) {
  *os << c.name;
}

class Reply : public Transport, public testing::WithParamInterface<ReplyShape> {};

TEST_P(Reply, EndsOnlyAtCrLfAndComesWhole) {
  auto chunks = GetParam().chunks;
  // Answers whatever line arrives with the chunks of the case. They are copied into the responder,
  // so it does not depend on the parameter object.
  FakeController controller([chunks](const std::string&, std::size_t) { return chunks; });
  auto t = Connect(controller);
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::NoError);
  EXPECT_EQ(c[0].text, GetParam().text);
  EXPECT_NE(c[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls.Count(), 1U);
}

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

// The 150 ms pauses make the pieces arrive in separate reads, which tests line end and character
// decoding across a read boundary. In the invalid case the literal is split after FF because a
// following B would be taken as a further hex digit. The lone FF becomes one replacement
// character, and so does the cut-off pair E2 82. The longest line is 4094 + 2 = 4096 bytes.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Reply,
    testing::Values(
        ReplyShape{"whole", {{"@00O1\r\n"}}, "@00O1\r\n"},
        ReplyShape{"in_pieces", {{"@00"}, {"O1\r\n", 150ms}}, "@00O1\r\n"},
        ReplyShape{
            "cr_ends_one_read_lf_starts_the_next", {{"@00O1\r"}, {"\n", 150ms}}, "@00O1\r\n"},
        ReplyShape{"lone_cr_and_lone_lf_do_not_end_it",
                   {{"A\rB"}, {"\nC", 150ms}, {"\r\n", 150ms}},
                   "A\rB\nC\r\n"},
        ReplyShape{"two_lines_in_one_read", {{"@00O1\r\n@01O1\r\n"}}, "@00O1\r\n@01O1\r\n"},
        ReplyShape{"invalid_utf8",
                   {{"A\xFF"
                     "B\xE2\x82\r\n"}},
                   "A" + kR + "B" + kR + "\r\n"},
        ReplyShape{"character_split_across_reads", {{"\xEC\x95"}, {"\x88\r\n", 150ms}}, "안\r\n"},
        ReplyShape{
            "line_of_4_kib", {{std::string(4094, 'x') + "\r\n"}}, std::string(4094, 'x') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Retries and time-outs ---

TEST_F(Transport, UnansweredCommandIsWrittenThreeTimesThenTimesOutOnTheLoopThread) {
  FakeController controller;
  auto t = Connect(controller);
  const auto start = Clock::now();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  // Running the loop is what lets the ticks fire; the callback then comes from the last tick and
  // therefore on this thread.
  ASSERT_TRUE(calls.RunLoopUntil(1, 10s));
  const Ms took = Since(start);
  EXPECT_GE(took, 2900ms);
  // Three ticks take about three seconds and the read timeout about four, so a result under this
  // limit can only come from the ticks.
  EXPECT_LT(took, 3950ms) << "the tick at the limit, not the read timeout, must end it";
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::Timeout);
  EXPECT_EQ(c[0].text, "");
  EXPECT_EQ(c[0].thread, std::this_thread::get_id());
  EXPECT_EQ(controller.Lines(), std::vector<std::string>(3, kCommand));
  // One echo for the first write, then five lines for each of the two ticks that write again, then
  // one line for the tick that gives up: 1 + 5 + 5 + 1 = 12.
  EXPECT_EQ(out.Console(), (std::vector<std::string>{
                               kEcho, "재시도 횟수:01\n", "Retry:01\n", kEcho, "RetrySend:02\n",
                               "RetryReceive:02\n", "재시도 횟수:02\n", "Retry:02\n", kEcho,
                               "RetrySend:03\n", "RetryReceive:03\n", "재시도 횟수:03\n"}));
  EXPECT_EQ(boxes.Count(), 0U);
  // Ended once, and no timer is left running.
  MessageLoop::RunFor(1500ms);
  EXPECT_EQ(calls.Count(), 1U);
  EXPECT_EQ(controller.Lines().size(), 3U);
  EXPECT_EQ(out.Console().size(), 12U);
}

TEST_F(Transport, ReplyToTheSecondWriteEndsTheReceiveWithNoThirdWrite) {
  // Index 1 is the second line received, which is the first retry, so the reply cannot come before
  // the first tick has run.
  FakeController controller(AnswerLines({1}));
  auto t = Connect(controller);
  const auto start = Clock::now();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.RunLoopUntil(1, 10s));
  EXPECT_GE(Since(start), 900ms);
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::NoError);
  EXPECT_EQ(c[0].text, kReply);
  EXPECT_NE(c[0].thread, std::this_thread::get_id());
  const std::size_t consoleAtReply = out.Console().size();
  // Two more ticks would fit into this time, so a timer that survived the reply would write again
  // or add console lines.
  MessageLoop::RunFor(2000ms);
  EXPECT_EQ(controller.Lines().size(), 2U);
  EXPECT_EQ(out.Console().size(), consoleAtReply) << "a tick ran after the reply";
  EXPECT_EQ(calls.Count(), 1U);
}

// A reply does not reset the count of writes. Two answered commands leave it at 2, the third
// command makes it 3, and the first tick then finds the limit reached and ends the receive without
// a retry.
TEST_F(Transport, AfterTwoAnsweredCommandsAnUnansweredThirdEndsAtTheFirstTick) {
  FakeController controller(AnswerLines({0, 1}));
  auto t = Connect(controller);
  for (std::size_t n = 1; n <= 2; ++n) {
    t->Send(kCommand);
    ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
    ASSERT_TRUE(calls.RunLoopUntil(n, 5s));
    EXPECT_EQ(calls.Calls().back().code, ClsData::NoError);
  }
  const std::size_t consoleBefore = out.Console().size();
  const auto start = Clock::now();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.RunLoopUntil(3, 10s));
  const Ms took = Since(start);
  EXPECT_GE(took, 900ms);
  // Under two ticks, which rules out a retry and a second wait.
  EXPECT_LT(took, 1950ms);
  EXPECT_EQ(calls.Calls().back().code, ClsData::Timeout);
  EXPECT_EQ(calls.Calls().back().text, "");
  EXPECT_EQ(ConsoleFrom(consoleBefore), (std::vector<std::string>{kEcho, "재시도 횟수:03\n"}));
  MessageLoop::RunFor(1200ms);
  EXPECT_EQ(controller.Lines().size(), 3U);
}

TEST_F(Transport, WithoutALoopTheReadTimeoutEndsTheReceiveWithTheErrorBox) {
  FakeController controller;
  auto t = Connect(controller);
  const auto start = Clock::now();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  // Nobody runs the loop here, so no tick fires and no retry goes out. The receive thread's own
  // read timeout is what ends the receive, about a second later than the ticks would.
  ASSERT_TRUE(calls.WaitFor(1, 10s));
  EXPECT_GE(Since(start), 3900ms);
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::Timeout);
  EXPECT_EQ(c[0].text, "");
  const auto b = boxes.Boxes();
  ASSERT_EQ(b.size(), 1U);
  EXPECT_EQ(b[0].caption, "오류");
  EXPECT_EQ(b[0].text, std::strerror(ETIMEDOUT));
  EXPECT_EQ(b[0].thread, c[0].thread);
  EXPECT_NE(c[0].thread, std::this_thread::get_id());
  EXPECT_EQ(controller.Lines().size(), 1U);
  // The empty text of the failed read is written like a reply, which leaves a bare line feed.
  EXPECT_EQ(out.Console(), (std::vector<std::string>{kEcho, "\n"}));
}

// --- Close, and the peer closing ---

TEST_F(Transport, CloseEndsAPendingReceiveOnTheCallersThreadWithoutWaitingForTheRead) {
  FakeController controller;
  auto t = Connect(controller);
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  // Makes sure the command has arrived before the close, so that the connection is in use and the
  // receive is truly pending.
  ASSERT_TRUE(controller.WaitForLines(1, 5s));
  const auto start = Clock::now();
  t->Close();
  // Far below the read timeout of about four seconds, which Close would need if it waited for the
  // blocked read to end by itself.
  EXPECT_LT(Since(start), 1000ms);
  ASSERT_EQ(calls.Count(), 1U) << "the callback must have run inside Close";
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::Timeout);
  EXPECT_EQ(c[0].text, "");
  EXPECT_EQ(c[0].thread, std::this_thread::get_id());
  EXPECT_EQ(boxes.Count(), 0U);
  EXPECT_TRUE(controller.WaitForPeerClose(5s));
  // Closed: nothing more goes out, nothing starts.
  t->Send(kCommand);
  EXPECT_FALSE(t->ReceiveStart(calls.Callback()));
  MessageLoop::RunFor(1200ms);
  EXPECT_EQ(out.Console(), std::vector<std::string>{kEcho});
  EXPECT_EQ(calls.Count(), 1U);
}

// Covers both ways to have nothing pending: a receive that was never started, and one that its
// reply has already ended. In the second case the count stays at the one call made for the reply.
TEST_F(Transport, CloseWithNoReceivePendingCallsNoCallback) {
  FakeController controller(AnswerLines({0}));
  auto idle = Connect(controller);
  idle->Close();
  EXPECT_TRUE(controller.WaitForPeerClose(5s));

  auto answered = Connect(controller);
  answered->Send(kCommand);
  ASSERT_TRUE(answered->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  answered->Close();
  EXPECT_EQ(calls.Count(), 1U);
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(Transport, PeerClosingDuringAReceiveGivesTheBoxThenTimeout) {
  FakeController controller;
  auto t = Connect(controller);
  // Has to come before the connection is closed, or the box could be shown and dismissed before
  // the test looks at it.
  boxes.Hold();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(controller.WaitForLines(1, 5s));
  controller.CloseConnection();
  ASSERT_TRUE(boxes.WaitForBoxes(1, 5s));
  // A wait that is meant to run out: the receive thread is stuck in the box and can call back only
  // after Release.
  EXPECT_FALSE(calls.WaitFor(1, 300ms)) << "the callback came while the box was open";
  boxes.Release();
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  const auto b = boxes.Boxes();
  EXPECT_EQ(b[0].text, "서버가 세션을 끊었습니다. 다시 실행하십시오.");
  EXPECT_EQ(b[0].caption, "서버 연결 오류");
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::Timeout);
  EXPECT_EQ(c[0].text, "");
  EXPECT_EQ(c[0].thread, b[0].thread);
  EXPECT_GE(c[0].at, b[0].closed);
}

TEST_F(Transport, SwitchingBoxesOffLeavesTheOpenBoxAndSilencesTheNextFailure) {
  FakeController controller;
  auto t = Connect(controller);
  boxes.Hold();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(controller.WaitForLines(1, 5s));
  controller.CloseConnection();
  ASSERT_TRUE(boxes.WaitForBoxes(1, 5s));
  // The switch is read when a box is about to be shown, so it has no effect on the one already
  // open.
  t->SetEnableMsgbox(false);
  EXPECT_FALSE(calls.WaitFor(1, 300ms)) << "switching off closed the open box";
  boxes.Release();
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  // The peer is gone, so the next receive fails too, now without a box.
  t->Send(kCommand);
  // A receive still starts on a connection the peer has closed; the failure is reported through
  // the callback and not through the return value.
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.WaitFor(2, 10s));
  EXPECT_EQ(calls.Calls()[1].code, ClsData::Timeout);
  EXPECT_EQ(boxes.Count(), 1U);
}

TEST_F(Transport, PeerThatClosedWhileIdleEndsTheNextReceiveAtOnce) {
  FakeController controller;
  auto t = Connect(controller);
  ASSERT_TRUE(controller.WaitForConnections(1, 5s));
  controller.CloseConnection();
  std::this_thread::sleep_for(200ms);  // let the close arrive
  const auto start = Clock::now();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  // Well below the read timeout, so it is the closed connection and not an expired wait that ended
  // the receive.
  EXPECT_LT(Since(start), 2000ms);
  EXPECT_EQ(calls.Calls()[0].code, ClsData::Timeout);
  ASSERT_EQ(boxes.Count(), 1U);
  EXPECT_EQ(boxes.Boxes()[0].caption, "서버 연결 오류");
}

}  // namespace
