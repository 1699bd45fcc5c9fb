/*
 * Checks the timer and message loop, then the console and message box hooks, using real threads
 * and real time. A timer's tick runs only when the thread that created it runs the loop, so the
 * tests sleep to let periods pass and then run the loop to see what is delivered. Upper limits on
 * waits are generous so that a loaded machine does not fail them. Writers installed by a test
 * capture its locals by reference, so the previous writer is put back before those locals go.
 */
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/recorders.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::LoopTimer;
using Tessaran::MessageLoop;
using Clock = std::chrono::steady_clock;

TEST(LoopTimer, TicksOnlyOnItsOwnThreadAndOnlyWhileItsLoopRuns) {
  int ticks = 0;
  std::thread::id tickThread;
  // The counter and thread id need no lock: a correct timer calls this only from loops run on the
  // test's own thread.
  const LoopTimer timer(20ms, [&] {
    ++ticks;
    tickThread = std::this_thread::get_id();
  });
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(ticks, 0) << "no loop ran";
  std::thread([] { MessageLoop::RunFor(150ms); }).join();
  EXPECT_EQ(ticks, 0) << "another thread's loop delivered it";
  EXPECT_TRUE(MessageLoop::RunUntil([&] { return ticks >= 3; }, 10s));
  EXPECT_EQ(tickThread, std::this_thread::get_id());
}

TEST(LoopTimer, ABusyThreadFindsOneTickWaitingNotOnePerPeriod) {
  int ticks = 0;
  const LoopTimer timer(100ms, [&] { ++ticks; });
  // Periods missed while no loop runs collapse into one pending tick; a queue of them would give
  // about ten in the 50 ms run below.
  std::this_thread::sleep_for(1000ms);  // ten periods pass without the loop
  MessageLoop::RunFor(50ms);
  // The waiting tick, and at most one more that falls due inside the 50 ms.
  EXPECT_GE(ticks, 1);
  EXPECT_LE(ticks, 2);
}

TEST(LoopTimer, StoppedOrDestroyedTimerDoesNotDeliverItsDueTick) {
  int ticks = 0;
  LoopTimer stopped(20ms, [&] { ++ticks; });
  auto destroyed = std::make_unique<LoopTimer>(20ms, [&] { ++ticks; });
  // Five periods pass, so both timers have a tick due before they are stopped or destroyed. The
  // loop run afterwards must drop it.
  std::this_thread::sleep_for(100ms);
  stopped.Stop();
  destroyed.reset();
  MessageLoop::RunFor(150ms);
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(stopped.IsRunning());
}

TEST(LoopTimer, StopFromAnotherThreadDoesNotWaitForTheOwner) {
  std::atomic<int> ticks{0};
  bool stoppedInTime = false;
  std::thread stopper;
  LoopTimer* self = nullptr;
  LoopTimer timer(20ms, [&] {
    // Only the first tick, which sees 0, goes on. A later one assigning to the still joinable
    // stopper would terminate the process.
    if (ticks++ > 0) return;
    // The owner is busy in this very tick while another thread stops the timer.
    std::promise<void> stopped;
    auto done = stopped.get_future();
    stopper = std::thread([&] {
      self->Stop();
      stopped.set_value();
    });
    // The wait is bounded so that a Stop that waits for this tick to return shows as false here;
    // the two threads would otherwise block each other for good.
    stoppedInTime = done.wait_for(5s) == std::future_status::ready;
  });
  // Setting the pointer after construction is early enough, because no tick can run before the
  // loop below does.
  self = &timer;
  MessageLoop::RunUntil([&] { return ticks > 0; }, 10s);
  stopper.join();
  EXPECT_TRUE(stoppedInTime);
  MessageLoop::RunFor(150ms);
  EXPECT_EQ(ticks, 1);
}

TEST(LoopTimer, ATickThatRunsTheLoopIsNotEnteredAgain) {
  int depth = 0;
  int deepest = 0;
  int ticks = 0;
  const LoopTimer timer(10ms, [&] {
    ++ticks;
    ++depth;
    deepest = std::max(deepest, depth);
    // The first tick runs the loop for ten periods while depth is 1. A timer that re-entered its
    // callback would raise deepest to 2.
    if (ticks == 1) MessageLoop::RunFor(100ms);
    --depth;
  });
  MessageLoop::RunUntil([&] { return ticks >= 2; }, 10s);
  EXPECT_EQ(deepest, 1);
}

TEST(MessageLoop, RunUntilSeesDoneSetByAnotherThread) {
  std::atomic<bool> done{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(100ms);
    done.store(true);
  });
  const auto start = Clock::now();
  EXPECT_TRUE(MessageLoop::RunUntil([&] { return done.load(); }, 20s));
  // Half the 20 s limit: a loop that looked at the condition only when its time ran out would
  // still return true, but too late for this.
  EXPECT_LT(Clock::now() - start, 10s);
  setter.join();
}

TEST(MessageLoop, RunUntilAndRunForLastTheirTime) {
  auto start = Clock::now();
  EXPECT_FALSE(MessageLoop::RunUntil([] { return false; }, 200ms));
  EXPECT_GE(Clock::now() - start, 200ms);
  start = Clock::now();
  MessageLoop::RunFor(200ms);
  EXPECT_GE(Clock::now() - start, 200ms);
}

// Writers run under no lock of ours, so concurrent writes may overlap in the writer; each still
// arrives whole, once, on the thread that wrote it.
TEST(Output, EachWriteReachesTheWriterWholeOnItsOwnThreadUnderConcurrency) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 200;
  std::vector<std::thread> writers;
  std::set<std::string> expected;
  std::mutex mutex;
  std::map<std::string, std::thread::id> wroteOn;
  std::map<std::string, std::thread::id> arrivedOn;
  const auto previous = Tessaran::SetConsoleWriter([&](const std::string& text) {
    const std::lock_guard lock(mutex);
    arrivedOn[text] = std::this_thread::get_id();
  });
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i) {
      expected.insert("writer " + std::to_string(t) + " line " + std::to_string(i) + "\n");
    }
    writers.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string line =
            "writer " + std::to_string(t) + " line " + std::to_string(i) + "\n";
        {
          // Released before WriteConsole, since the installed writer locks the same non-recursive
          // mutex on this very thread.
          const std::lock_guard lock(mutex);
          wroteOn[line] = std::this_thread::get_id();
        }
        Tessaran::WriteConsole(line);
      }
    });
  }
  for (auto& w : writers) w.join();
  Tessaran::SetConsoleWriter(previous);
  // The text is the key, so a torn, lost or merged line makes the maps differ, as does one
  // delivered on another thread. The size check then expects 4 x 200 = 800 distinct lines.
  EXPECT_EQ(arrivedOn, wroteOn);
  EXPECT_EQ(arrivedOn.size(), expected.size());
}

TEST(Output, SettersReturnTheReplacedWriterAndEmptyRestoresTheDefaults) {
  std::string first;
  std::string second;
  const auto original = Tessaran::SetConsoleWriter([&](const std::string& s) { first += s; });
  const auto replaced = Tessaran::SetConsoleWriter([&](const std::string& s) { second += s; });
  ASSERT_TRUE(replaced);
  replaced("via returned\n");
  EXPECT_EQ(first, "via returned\n");
  Tessaran::WriteConsole("current\n");
  EXPECT_EQ(second, "current\n");
  // Installing an empty function still returns the writer it replaces, here the second one, and
  // sends console text to stdout from then on.
  EXPECT_TRUE(Tessaran::SetConsoleWriter({}));

  testing::internal::CaptureStdout();
  Tessaran::WriteConsole("@00F10077\r\n\n");
  Tessaran::WriteDebug("connected =False\n");
  // The carriage return and both line feeds come through unchanged, and the debug text is absent
  // from stdout.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "@00F10077\r\n\n");
  Tessaran::SetConsoleWriter(original);
}

TEST(MessageBox, HandlerGetsTheBoxOnTheCallingThreadAndTheDefaultGoesToStderr) {
  {
    const tessaran_test::RecordingMessageBox boxes;
    std::thread([] {
      Tessaran::ShowMessageBox("받을 수 없습니다.", "수신 오류", Tessaran::MessageBoxIcon::Error);
    }).join();
    const auto b = boxes.Boxes();
    ASSERT_EQ(b.size(), 1U);
    EXPECT_EQ(b[0].text, "받을 수 없습니다.");
    EXPECT_EQ(b[0].caption, "수신 오류");
    EXPECT_EQ(b[0].icon, Tessaran::MessageBoxIcon::Error);
    // The handler ran on the short-lived thread that showed the box, not on this one.
    EXPECT_NE(b[0].thread, std::this_thread::get_id());
  }
  testing::internal::CaptureStderr();
  Tessaran::ShowMessageBox("본문", "제목", Tessaran::MessageBoxIcon::Error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "제목: 본문\n");
}

}  // namespace
