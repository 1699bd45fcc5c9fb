// Faults the transport must not have: each test here fails on a transport that shares receive
// state between instances, lets stale ticks write, lets two readers share a stream, grows its
// reply buffer without bound, lets failures escape its threads, or outlives its own destruction.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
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
using tessaran_test::CallbackRecorder;
using tessaran_test::Chunk;
using tessaran_test::Clock;
using tessaran_test::FakeController;
using tessaran_test::kCommand;
using tessaran_test::kReply;
using tessaran_test::Ms;
using tessaran_test::Since;

FakeController::Responder AnswerLine(std::size_t which, Ms delay = 0ms) {
  return [which, delay](const std::string&, std::size_t index) {
    return index == which ? std::vector<Chunk>{{kReply, delay}} : std::vector<Chunk>{};
  };
}

class Mend : public tessaran_test::TransportTest {};

TEST_F(Mend, OneTransportsReplyDoesNotEndAnothersReceive) {
  FakeController answering(AnswerLine(0));
  FakeController silent;
  auto first = Connect(answering);
  auto second = Connect(silent);
  const CallbackRecorder firstCalls;
  const CallbackRecorder secondCalls;
  const auto start = Clock::now();
  first->Send(kCommand);
  ASSERT_TRUE(first->ReceiveStart(firstCalls.Callback()));
  second->Send(kCommand);
  ASSERT_TRUE(second->ReceiveStart(secondCalls.Callback()));
  ASSERT_TRUE(MessageLoop::RunUntil(
      [&] { return firstCalls.Count() == 1 && secondCalls.Count() == 1; }, 10s));
  EXPECT_EQ(firstCalls.Calls()[0].code, ClsData::NoError);
  // The second keeps its own timeline: three writes, then its own tick ends it.
  const auto c = secondCalls.Calls();
  EXPECT_EQ(c[0].code, ClsData::Timeout);
  EXPECT_EQ(c[0].thread, std::this_thread::get_id());
  EXPECT_LT(Since(start), 3950ms);
  EXPECT_EQ(silent.Lines().size(), 3U);
  EXPECT_EQ(answering.Lines().size(), 1U);
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(Mend, CloseDoesNotReportAReceiveThatEndedLongAgo) {
  FakeController answering(AnswerLine(0));
  FakeController silent;
  auto first = Connect(answering);
  auto second = Connect(silent);
  const CallbackRecorder firstCalls;
  const CallbackRecorder secondCalls;
  first->Send(kCommand);
  ASSERT_TRUE(first->ReceiveStart(firstCalls.Callback()));
  ASSERT_TRUE(firstCalls.WaitFor(1, 5s));
  second->Send(kCommand);
  ASSERT_TRUE(second->ReceiveStart(secondCalls.Callback()));
  first->Close();
  EXPECT_EQ(firstCalls.Count(), 1U);
  EXPECT_EQ(secondCalls.Count(), 0U) << "closing one transport ended another's receive";
  second->Close();
  ASSERT_EQ(secondCalls.Count(), 1U);
  EXPECT_EQ(secondCalls.Calls()[0].code, ClsData::Timeout);
}

TEST_F(Mend, AnotherTransportsConnectDoesNotCutAnOpenShort) {
  tessaran_test::UnresponsiveListener unanswering;
  ASSERT_TRUE(unanswering.full()) << "could not fill the listener's backlog";
  FakeController reachable;
  ClsTcpIpComTh waiting("127.0.0.1", unanswering.port());
  ClsTcpIpComTh connecting("127.0.0.1", reachable.port());
  const auto start = Clock::now();
  auto waited = std::async(std::launch::async, [&] {
    const bool opened = waiting.Open();
    return std::make_pair(opened, Since(start));
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(connecting.Open());
  const auto [opened, took] = waited.get();
  EXPECT_FALSE(opened);
  EXPECT_GE(took, 2900ms);
}

TEST_F(Mend, TickDueWhenTheReplyCameWritesNothing) {
  FakeController controller(AnswerLine(0, 300ms));
  auto t = Connect(controller);
  const CallbackRecorder calls;
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  // The thread is busy past the first tick while the reply comes in.
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(calls.Count(), 1U);
  EXPECT_EQ(calls.Calls()[0].code, ClsData::NoError);
  const std::size_t console = out.Console().size();
  MessageLoop::RunFor(2000ms);
  EXPECT_EQ(controller.Lines().size(), 1U);
  EXPECT_EQ(out.Console().size(), console);
}

// Once a receive has ended, a command sent with no receive of its own is still written again
// up to the limit; then its timer must stop, not tick on at the limit.
TEST_F(Mend, CommandWithNoReceiveStopsItsTimerAtTheLimit) {
  FakeController controller(AnswerLine(0));
  auto t = Connect(controller);
  const CallbackRecorder calls;
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  t->Send(kCommand);
  MessageLoop::RunFor(4500ms);
  EXPECT_EQ(controller.Lines().size(), 3U);
  const auto console = out.Console();
  EXPECT_EQ(std::count(console.begin(), console.end(), "재시도 횟수:03\n"), 1)
      << "a timer kept ticking after the limit";
}

// A second Open drops the client; a tick that then finds nothing to write must not leave its
// timer ticking below the limit for ever.
TEST_F(Mend, TickThatCannotWriteLeavesNoTimerTicking) {
  FakeController controller;
  auto t = Connect(controller);
  t->Send(kCommand);
  EXPECT_FALSE(t->Open());
  MessageLoop::RunFor(3500ms);
  const auto console = out.Console();
  EXPECT_EQ(std::count(console.begin(), console.end(), "재시도 횟수:01\n"), 1);
  EXPECT_EQ(controller.Lines().size(), 1U);
}

TEST_F(Mend, NewSendEndsThePendingReceiveFirst) {
  FakeController controller(AnswerLine(1));
  auto t = Connect(controller);
  const CallbackRecorder first;
  const CallbackRecorder second;
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(first.Callback()));
  t->Send("@01F10078\r\n");
  ASSERT_EQ(first.Count(), 1U) << "the pending receive must end inside Send";
  EXPECT_EQ(first.Calls()[0].code, ClsData::Timeout);
  EXPECT_EQ(first.Calls()[0].text, "");
  EXPECT_EQ(first.Calls()[0].thread, std::this_thread::get_id());
  ASSERT_TRUE(t->ReceiveStart(second.Callback()));
  ASSERT_TRUE(second.WaitFor(1, 5s));
  EXPECT_EQ(second.Calls()[0].code, ClsData::NoError);
  EXPECT_EQ(second.Calls()[0].text, kReply);
  EXPECT_EQ(first.Count(), 1U);
  EXPECT_EQ(controller.Lines(), (std::vector<std::string>{kCommand, "@01F10078\r\n"}));
}

TEST_F(Mend, NewReceiveStartEndsThePendingReceiveFirst) {
  FakeController controller;
  auto t = Connect(controller);
  const CallbackRecorder first;
  const CallbackRecorder second;
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(first.Callback()));
  ASSERT_TRUE(t->ReceiveStart(second.Callback()));
  ASSERT_EQ(first.Count(), 1U);
  EXPECT_EQ(first.Calls()[0].code, ClsData::Timeout);
  controller.Write(kReply);
  ASSERT_TRUE(second.WaitFor(1, 5s));
  EXPECT_EQ(second.Calls()[0].text, kReply);
  EXPECT_EQ(first.Count(), 1U);
}

TEST_F(Mend, PeerStreamingWithoutLineEndEndsTheReceiveAsTimeout) {
  FakeController controller(
      [](const std::string&, std::size_t) { return std::vector<Chunk>{{std::string(8192, 'x')}}; });
  auto t = Connect(controller);
  const CallbackRecorder calls;
  const auto start = Clock::now();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.WaitFor(1, 10s));
  EXPECT_LT(Since(start), 3000ms) << "it ended by the read timeout, not by the bound";
  EXPECT_EQ(calls.Calls()[0].code, ClsData::Timeout);
  EXPECT_EQ(calls.Calls()[0].text, "");
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(Mend, WriteFailingInsideATickEndsTheReceiveInsteadOfLeavingTheLoop) {
  FakeController controller;
  auto t = Connect(controller);
  const CallbackRecorder calls;
  boxes.Hold();  // keeps the receive pending in its box while the ticks write
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(controller.WaitForLines(1, 5s));
  controller.CloseConnection();
  ASSERT_TRUE(boxes.WaitForBoxes(1, 5s));
  std::thread closer([&] {
    // Once a tick's write has failed, the user closes the box so the receive thread can end.
    out.WaitForDebug("RetrySend", 10s);
    boxes.Release();
  });
  bool ended = false;
  EXPECT_NO_THROW(ended = calls.RunLoopUntil(1, 15s));
  closer.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(calls.Calls()[0].code, ClsData::Timeout);
  EXPECT_EQ(calls.Calls()[0].text, "");
  EXPECT_EQ(calls.Calls()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(boxes.Count(), 1U);
}

TEST_F(Mend, ExceptionFromACallbackOnTheReceiveThreadGoesToTheDebugOutput) {
  FakeController controller(AnswerLine(0));
  auto t = Connect(controller);
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart([](ClsData::ErrorCode, const std::string&) {
    throw std::runtime_error("callback failed on purpose");
  }));
  EXPECT_TRUE(out.WaitForDebug("callback failed on purpose", 5s));
  t->Close();
}

TEST_F(Mend, DestroyingWithAReceivePendingAndTimersRunningIsQuietAndPrompt) {
  FakeController controller;
  auto t = Connect(controller);
  const CallbackRecorder calls;
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  MessageLoop::RunFor(1500ms);  // one retry has gone out and its timer runs
  ASSERT_EQ(controller.Lines().size(), 2U);
  const auto start = Clock::now();
  t.reset();
  EXPECT_LT(Since(start), 1000ms) << "destruction waited for the read timeout";
  const std::size_t console = out.Console().size();
  MessageLoop::RunFor(2000ms);
  EXPECT_EQ(calls.Count(), 0U);
  EXPECT_EQ(controller.Lines().size(), 2U);
  EXPECT_EQ(out.Console().size(), console);
  EXPECT_TRUE(controller.WaitForPeerClose(5s));
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(Mend, DestroyingWhileTheReceiveThreadShowsABoxRunsNoCallbackAfterwards) {
  FakeController controller;
  auto t = Connect(controller);
  const CallbackRecorder calls;
  boxes.Hold();
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(controller.WaitForLines(1, 5s));
  controller.CloseConnection();
  ASSERT_TRUE(boxes.WaitForBoxes(1, 5s));
  std::thread user([&] {
    std::this_thread::sleep_for(300ms);
    boxes.Release();
  });
  t.reset();  // waits for the box
  const std::size_t afterDestruction = calls.Count();
  user.join();
  MessageLoop::RunFor(500ms);
  EXPECT_EQ(calls.Count(), afterDestruction);
}

// The callback is the user's last word on a command, so it may well drop the transport: on the
// receive thread (which cannot wait for itself) and inside a tick on the loop thread.
TEST_F(Mend, CallbackMayDestroyItsOwnTransport) {
  FakeController answering(AnswerLine(0));  // ends on the receive thread
  FakeController silent;                    // ends at the tick on this thread
  for (FakeController* controller : {&answering, &silent}) {
    auto t = Connect(*controller);
    std::atomic<bool> destroyed{false};
    t->Send(kCommand);
    ASSERT_TRUE(t->ReceiveStart([&](ClsData::ErrorCode, const std::string&) {
      t.reset();
      destroyed.store(true);
    }));
    EXPECT_TRUE(MessageLoop::RunUntil([&] { return destroyed.load(); }, 10s));
  }
  MessageLoop::RunFor(1500ms);
  EXPECT_EQ(answering.Lines().size(), 1U);
  EXPECT_EQ(silent.Lines().size(), 3U);
}

}  // namespace
