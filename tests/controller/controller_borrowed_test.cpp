// A blocking call on an idle link runs on the calling thread: it must give the outcome the
// engine would give, keep call order with asynchronous commands, and end as cancelled when a
// Disconnect or the destructor comes during it.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/answer_cases.h"
#include "controller/odd_even_answers.h"
#include "support/controller_events.h"
#include "support/fake_controller.h"
#include "support/frames.h"
#include "support/oracle.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
using Tessaran::ControllerEvent;
using Tessaran::ControllerEventKind;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;
using tessaran_test::Chunk;
using tessaran_test::EventLog;
using tessaran_test::ExpectOwnAnswer;
using tessaran_test::FakeController;
using tessaran_test::LevelOf;
using tessaran_test::Line;
using tessaran_test::OddEvenAnswer;
using tessaran_test::Options;
using tessaran_test::Then;

std::vector<int> LevelsWritten(const FakeController& fake) {
  std::vector<int> levels;
  for (const auto& line : fake.Lines()) levels.push_back(LevelOf(line));
  return levels;
}

// The same scenario through the blocking and the asynchronous form: the blocking call on an
// idle link takes the calling thread's path, the future the engine's; both must report alike.
TEST(ControllerBorrowed, BlockingAndAsyncCallsReportAlike) {
  for (const auto& c : tessaran_test::AnswerCases()) {
    std::vector<Outcome> outcomes;
    for (const bool blocking : {true, false}) {
      FakeController fake([&](const std::string&, std::size_t index) {
        return index == 0 ? c.answer : std::vector<Chunk>{};
      });
      Controller controller(Options(fake.port()));
      ASSERT_TRUE(controller.Connect()) << c.what;
      outcomes.push_back(blocking ? controller.SetLevel(1, 100)
                                  : controller.SetLevelAsync(1, 100).get());
    }
    const Outcome& here = outcomes[0];
    const Outcome& engine = outcomes[1];
    tessaran_test::ExpectSameOutcome(here, engine, c.what);
  }
}

// Records on which thread each event ran.
class ThreadLog final : public Tessaran::ControllerObserver {
 public:
  void OnEvent(const ControllerEvent& event) override {
    std::lock_guard lock(mutex_);
    seen_.emplace_back(event.kind, std::this_thread::get_id());
  }
  std::vector<std::pair<ControllerEventKind, std::thread::id>> Seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<ControllerEventKind, std::thread::id>> seen_;
};

TEST(ControllerBorrowed, AnIdleLinksBlockingCallReportsOnTheCallingThread) {
  FakeController fake([](const std::string& line, std::size_t) {
    return std::vector<Chunk>{{OddEvenAnswer(line)}};
  });
  auto log = std::make_shared<ThreadLog>();
  Controller controller(Options(fake.port(), log));
  ASSERT_TRUE(controller.Connect());
  ASSERT_TRUE(controller.SetLevel(1, 1));
  std::size_t written = 0;
  for (const auto& [kind, thread] : log->Seen()) {
    if (kind != ControllerEventKind::Written && kind != ControllerEventKind::Reply) continue;
    ++written;
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  EXPECT_EQ(written, 2U);
}

// An observer event of a blocking call runs inside that call: a blocking call there would wait
// for itself.
class CallsBack final : public Tessaran::ControllerObserver {
 public:
  void OnEvent(const ControllerEvent& event) override {
    if (event.kind != ControllerEventKind::Written || controller == nullptr) return;
    inner.push_back(controller->SetLevel(1, 3).error);
    inner.push_back(controller->Disconnect().error);
  }
  Controller* controller = nullptr;
  std::vector<std::error_code> inner;  // only the calling thread writes and reads it
};

TEST(ControllerBorrowed, BlockingCallsInItsObserverRefuseToWait) {
  FakeController fake([](const std::string& line, std::size_t) {
    return std::vector<Chunk>{{OddEvenAnswer(line)}};
  });
  auto observer = std::make_shared<CallsBack>();
  Controller controller(Options(fake.port(), observer));
  ASSERT_TRUE(controller.Connect());
  observer->controller = &controller;
  auto call = std::async(std::launch::async, [&] { return controller.SetLevel(1, 1); });
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready) << "deadlocked";
  ExpectOwnAnswer(call.get(), 1);
  observer->controller = nullptr;
  const std::vector<std::error_code> expected = {Errc::WouldDeadlock, Errc::WouldDeadlock};
  EXPECT_EQ(observer->inner, expected);
  EXPECT_TRUE(controller.connected());
}

// Commands called earlier go first: a blocking call behind queued asynchronous ones waits for
// them, and one called during a blocking call waits for it.
TEST(ControllerBorrowed, BlockingAndAsyncCallsKeepCallOrder) {
  FakeController fake([](const std::string& line, std::size_t) {
    return std::vector<Chunk>{{OddEvenAnswer(line), 30ms}};
  });
  Controller controller(Options(fake.port()));
  ASSERT_TRUE(controller.Connect());
  std::vector<std::future<Outcome>> queued;
  for (int level = 1; level <= 3; ++level) queued.push_back(controller.SetLevelAsync(1, level));
  ExpectOwnAnswer(controller.SetLevel(1, 4), 4);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(queued[i].wait_for(0s), std::future_status::ready) << i;
    ExpectOwnAnswer(queued[i].get(), i + 1);
  }

  std::promise<Outcome> blocking;
  auto first = blocking.get_future();
  std::thread caller([&] { blocking.set_value(controller.SetLevel(1, 5)); });
  ASSERT_TRUE(fake.WaitForLines(5, 2s));
  auto later = controller.SetLevelAsync(1, 6);
  ExpectOwnAnswer(first.get(), 5);
  ExpectOwnAnswer(later.get(), 6);
  caller.join();
  EXPECT_EQ(LevelsWritten(fake), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Retry writes and their late replies on the calling thread's path: each command gets the reply
// the controller gave it, and the replies to its retries are discarded.
TEST(ControllerBorrowed, RetriesAndLateRepliesGoToTheirOwnCommand) {
  FakeController fake([](const std::string& line, std::size_t) {
    return std::vector<Chunk>{{OddEvenAnswer(line), 150ms}};
  });
  auto log = std::make_shared<EventLog>();
  Controller controller(Options(fake.port(), log));
  ASSERT_TRUE(controller.Connect());
  for (int level = 1; level <= 4; ++level) {
    const Outcome out = controller.SetLevel(1, level);
    ExpectOwnAnswer(out, level);
    EXPECT_EQ(out.writes, 2) << level;
  }
  EXPECT_GE(log->Discards(Tessaran::DiscardReason::RetryReply), 3U);
  EXPECT_EQ(log->Count(ControllerEventKind::Retried), 4U);
}

TEST(ControllerBorrowed, DisconnectDuringABlockingCallCancelsIt) {
  FakeController fake;  // never answers
  auto log = std::make_shared<EventLog>();
  ControllerOptions o = Options(fake.port(), log);
  o.replyTimeout = 10s;
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  auto pending = std::async(std::launch::async, [&] { return controller.SetLevel(1, 1); });
  ASSERT_TRUE(fake.WaitForLines(1, 2s));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(controller.Disconnect());
  // The call's own thread still has to hand its outcome to the future after it returned.
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready) << "the call was not ended";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  const Outcome out = pending.get();
  EXPECT_EQ(out.error, Errc::Cancelled);
  EXPECT_EQ(out.writes, 1);
  EXPECT_FALSE(out.frame.empty());
  EXPECT_FALSE(controller.connected());
  EXPECT_TRUE(fake.WaitForPeerClose(2s));
  EXPECT_EQ(log->Count(ControllerEventKind::Disconnected), 1U);
  EXPECT_EQ(controller.SetLevel(1, 1).error, Errc::NotConnected);
}

TEST(ControllerBorrowed, DestructionDuringABlockingCallCancelsIt) {
  FakeController fake;  // never answers
  auto log = std::make_shared<EventLog>();
  ControllerOptions o = Options(fake.port(), log);
  o.replyTimeout = 10s;
  auto controller = std::make_unique<Controller>(o);
  ASSERT_TRUE(controller->Connect());
  Controller* const raw = controller.get();
  auto pending = std::async(std::launch::async, [raw] { return raw->SetLevel(1, 1); });
  ASSERT_TRUE(fake.WaitForLines(1, 2s));
  const auto started = std::chrono::steady_clock::now();
  controller.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  const std::size_t events = log->Events().size();
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(pending.get().error, Errc::Cancelled);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log->Events().size(), events) << "observer called after destruction";
  EXPECT_TRUE(fake.WaitForPeerClose(2s));
}

// A connection lost during a blocking call is reported as the engine reports it, and the
// controller is closed when the call returns.
TEST(ControllerBorrowed, ALostConnectionShowsWhenTheCallReturns) {
  FakeController fake([](const std::string&, std::size_t) {
    return std::vector<Chunk>{{"", 0ms, Then::Close}};
  });
  auto log = std::make_shared<EventLog>();
  Controller controller(Options(fake.port(), log));
  ASSERT_TRUE(controller.Connect());
  EXPECT_EQ(controller.SetLevel(1, 1).error, Errc::ClosedByController);
  EXPECT_FALSE(controller.connected());
  EXPECT_EQ(log->Count(ControllerEventKind::Failed), 1U);
  EXPECT_EQ(controller.SetLevel(1, 1).error, Errc::NotConnected);
}

// A blocking call takes the link out of the engine's watch; once the calls stop, the engine must
// see again what the controller does while nobody asks: an unsolicited line, then a close.
TEST(ControllerBorrowed, TheIdleLinkIsWatchedAgainAfterBlockingCalls) {
  FakeController fake([](const std::string& line, std::size_t) {
    return std::vector<Chunk>{{OddEvenAnswer(line)}};
  });
  auto log = std::make_shared<EventLog>();
  Controller controller(Options(fake.port(), log));
  ASSERT_TRUE(controller.Connect());
  for (int level = 1; level <= 3; ++level) ExpectOwnAnswer(controller.SetLevel(1, level), level);
  fake.Write(Line("@00O"));
  ASSERT_TRUE(log->WaitFor(ControllerEventKind::Discarded, 1, 2s));
  EXPECT_EQ(log->Discards(Tessaran::DiscardReason::Unsolicited), 1U);
  fake.CloseConnection();
  ASSERT_TRUE(log->WaitFor(ControllerEventKind::Failed, 1, 2s));
  EXPECT_FALSE(controller.connected());
}

}  // namespace
