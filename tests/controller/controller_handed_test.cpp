// An asynchronous call on an idle link is written by the calling thread and read by the engine:
// it must end as the engine's own path ends it, keep call order beside queued and blocking
// calls, still time out when the reply timer had lapsed, and end exactly once when a
// disconnect or the destructor comes right after the write.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <atomic>
#include <functional>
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

namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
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

FakeController OddEven() {
  return FakeController([](const std::string& line, std::size_t) {
    return std::vector<Chunk>{{OddEvenAnswer(line)}};
  });
}

// An observer sends every command through the engine; without one the second command of each
// case is written by the calling thread (the first has the engine read the wire once).
TEST(ControllerHanded, AsyncCallOnAnIdleLinkEndsAsTheEngineEndsIt) {
  for (const auto& c : tessaran_test::AnswerCases()) {
    std::vector<Outcome> outcomes;
    for (const bool observed : {true, false}) {
      FakeController fake([&](const std::string&, std::size_t index) {
        if (index == 0) return std::vector<Chunk>{{Line("@00O")}};
        return index == 1 ? c.answer : std::vector<Chunk>{};
      });
      Controller controller(
          Options(fake.port(), observed ? std::make_shared<EventLog>() : nullptr));
      ASSERT_TRUE(controller.Connect()) << c.what;
      ASSERT_TRUE(controller.SetLevelAsync(1, 99).get()) << c.what;
      outcomes.push_back(controller.SetLevelAsync(1, 100).get());
    }
    const Outcome& engine = outcomes[0];
    const Outcome& here = outcomes[1];
    tessaran_test::ExpectSameOutcome(here, engine, c.what);
  }
}

// Each thread its own range of levels on one channel: asynchronous calls, one thread's blocking
// ones among them, and completions that start the next call on the engine thread. Every outcome
// is its own command's and every range goes out in the order its thread made it.
TEST(ControllerHanded, CallsFromSeveralThreadsAndCompletionsKeepEachOnesOrder) {
  FakeController fake = OddEven();
  Controller controller(Options(fake.port()));
  ASSERT_TRUE(controller.Connect());
  constexpr int kEach = 60;  // levels per range; range r is [r * kEach, (r + 1) * kEach)
  std::vector<std::thread> threads;
  threads.reserve(3);
  for (int range = 0; range < 3; ++range) {
    threads.emplace_back([&controller, range] {
      std::vector<std::pair<int, std::future<Outcome>>> pending;
      for (int level = range * kEach; level < (range + 1) * kEach; ++level) {
        if (range == 2) {
          ExpectOwnAnswer(controller.SetLevel(1, level), level);
        } else {
          pending.emplace_back(level, controller.SetLevelAsync(1, level));
        }
      }
      for (auto& [level, out] : pending) ExpectOwnAnswer(out.get(), level);
    });
  }
  std::promise<void> chainDone;
  std::function<void(int, const Outcome&)> next = [&](int level, const Outcome& out) {
    ExpectOwnAnswer(out, level);
    if (level + 1 == 4 * kEach) return chainDone.set_value();
    controller.SetLevelAsync(1, level + 1, [&, level](const Outcome& o) { next(level + 1, o); });
  };
  controller.SetLevelAsync(1, 3 * kEach, [&](const Outcome& o) { next(3 * kEach, o); });
  for (auto& t : threads) t.join();
  ASSERT_EQ(chainDone.get_future().wait_for(30s), std::future_status::ready);

  std::vector<std::vector<int>> ranges(4);  // levels of each range in the order written
  for (const auto& line : fake.Lines()) {
    const int level = LevelOf(line);
    ranges.at(level / kEach).push_back(level);
  }
  for (int range = 0; range < 4; ++range) {
    ASSERT_EQ(ranges[range].size(), static_cast<std::size_t>(kEach)) << "range " << range;
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(ranges[range][i], range * kEach + i) << range;
  }
}

// The reply timer of an earlier command has fired and nothing waits: the command written by the
// calling thread must still get its own timer.
TEST(ControllerHanded, TimesOutAfterTheReplyTimerHadLapsed) {
  FakeController fake([](const std::string& line, std::size_t index) {
    return index == 0 ? std::vector<Chunk>{{OddEvenAnswer(line)}} : std::vector<Chunk>{};
  });
  ControllerOptions o = Options(fake.port());
  o.writesPerCommand = 1;
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  ASSERT_TRUE(controller.SetLevelAsync(1, 1).get());
  std::this_thread::sleep_for(300ms);  // three reply timeouts: the timer has fired and stopped
  auto silent = controller.SetLevelAsync(1, 3);
  ASSERT_EQ(silent.wait_for(10s), std::future_status::ready);
  const Outcome out = silent.get();
  EXPECT_EQ(out.error, Errc::Timeout) << out.error.message();
  EXPECT_EQ(out.writes, 1);
}

// A disconnect or the destructor right behind the write: the command ends once, as answered or
// as cancelled, and a later connection works.
TEST(ControllerHanded, EndsOnceWhenTheLinkCloseComesRightBehindTheWrite) {
  FakeController fake = OddEven();
  for (int round = 0; round < 40; ++round) {
    std::atomic<int> ended{0};
    {
      Controller controller(Options(fake.port()));
      ASSERT_TRUE(controller.Connect());
      ASSERT_TRUE(controller.SetLevelAsync(1, 1).get());
      controller.SetLevelAsync(1, 3, [&](const Outcome& out) {
        EXPECT_TRUE(out.accepted || out.error == Errc::Cancelled) << out.error.message();
        ++ended;
      });
      if (round % 2 == 0) {
        EXPECT_TRUE(controller.Disconnect());
        EXPECT_EQ(ended.load(), 1) << "round " << round;
        ASSERT_TRUE(controller.Connect());
        EXPECT_TRUE(controller.SetLevelAsync(1, 5).get());
      }
    }
    EXPECT_EQ(ended.load(), 1) << "round " << round;
  }
}

// A read that takes a reply and then finds the link closed: the answered command ends first,
// then the one queued behind it, as they were called.
TEST(ControllerHanded, AReplyBeforeTheCloseInOneReadEndsBeforeTheQueuedCommand) {
  std::string junk;
  while (junk.size() < 1016) junk += "ZZZZZZ\r\n";  // with the reply, one whole read chunk
  FakeController fake([&](const std::string& line, std::size_t index) {
    if (index == 0) return std::vector<Chunk>{{OddEvenAnswer(line)}};
    return std::vector<Chunk>{{junk + OddEvenAnswer(line), 0ms, Then::Close}};
  });
  for (int round = 0; round < 5; ++round) {
    Controller controller(Options(fake.port()));
    ASSERT_TRUE(controller.Connect());
    ASSERT_TRUE(controller.SetLevelAsync(1, 1).get());
    std::mutex mutex;
    std::vector<int> ended;
    auto record = [&](int which) {
      return [&, which](const Outcome&) {
        std::lock_guard lock(mutex);
        ended.push_back(which);
      };
    };
    controller.SetLevelAsync(1, 3, record(1));
    auto last = controller.SetLevelAsync(1, 5);
    controller.SetLevelAsync(1, 7, record(2));
    EXPECT_FALSE(last.get());
    EXPECT_TRUE(controller.Disconnect());
    std::lock_guard lock(mutex);
    EXPECT_EQ(ended, (std::vector<int>{1, 2})) << "round " << round;
  }
}

}  // namespace
