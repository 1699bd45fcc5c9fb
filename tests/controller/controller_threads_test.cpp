// Threads around a Controller: many callers at once, blocking calls on the engine thread,
// destruction with commands in flight, engines of their own and on a host's io_context.

#include <gtest/gtest.h>
#include <tessaran/controller/io_context.h>
#include <tessaran/tessaran.h>
#include <asio/post.hpp>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "simulator/server.h"
#include "support/controller_events.h"
#include "support/fake_controller.h"
#include "support/frames.h"
#include "support/process_resources.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
using Tessaran::ControllerEngine;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;
namespace Sim = Tessaran::Simulator;

std::unique_ptr<Sim::Server> Simulator() {
  Sim::Options so;
  // Port 0 lets the system pick a free port; the tests read the real one back with port().
  so.port = 0;
  return std::make_unique<Sim::Server>(so);
}

// Each thread drives a channel of its own with blocking calls, so order is checked per channel and
// the interleaving between threads stays free.
TEST(ControllerThreads, EightThreadsShareOneControllerInOrder) {
  auto server = Simulator();
  ControllerOptions o;
  o.port = server->port();
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The ranges don't overlap (thread 0 sends 0 to 24, thread 3 sends 75 to 99), so an
        // outcome handed to the wrong caller shows in its frame.
        const int level = t * kEach + i;
        // Channels count from 1 in the calls but from 0 in DimmerFrame and in the simulator's
        // state, hence t + 1 here and t there.
        const Outcome out = controller.SetLevel(t + 1, level);
        // Each caller gets the outcome of its own command.
        if (!out || out.frame != tessaran_test::DimmerFrame(t, level) || out.writes != 1) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server->counters().commandsReceived, uint64_t{kThreads * kEach});
  for (int t = 0; t < kThreads; ++t) {
    // A thread's last call must also be the last to take effect: 24 for thread 0, 199 for thread
    // 7.
    EXPECT_EQ(server->state().channels[t].level, t * kEach + kEach - 1);
  }
}

TEST(ControllerThreads, CallsInOneCallerGoOutInCallOrder) {
  auto server = Simulator();
  ControllerOptions o;
  o.port = server->port();
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  std::vector<std::future<Outcome>> pending;
  // All fifty are started before any result is awaited, so the order has to come from the
  // controller and not from a caller that waits.
  for (int level = 0; level < 50; ++level) pending.push_back(controller.SetLevelAsync(1, level));
  for (int level = 0; level < 50; ++level) {
    const Outcome out = pending[level].get();
    EXPECT_TRUE(out) << level;
    EXPECT_EQ(out.frame, tessaran_test::DimmerFrame(0, level));
  }
  EXPECT_EQ(server->state().channels[0].level, 49);
}

TEST(ControllerThreads, BlockingCallsOnTheEngineThreadRefuseToWait) {
  auto server = Simulator();
  ControllerOptions o;
  o.port = server->port();
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  std::promise<Outcome> inner;
  // The callback holds the thread that would have to complete the inner command, so waiting there
  // could never end. SetLevel has to return an error instead.
  controller.SetLevelAsync(1, 1, [&](Outcome) { inner.set_value(controller.SetLevel(1, 2)); });
  // Taking the future after the command has started is fine: the promise keeps a value that was
  // set earlier.
  auto future = inner.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << "deadlocked";
  EXPECT_EQ(future.get().error, Errc::WouldDeadlock);
  // An async call from a callback is fine.
  std::promise<Outcome> chained;
  // Both promises live in the test body, so the inner callback's reference stays valid after the
  // outer callback has returned.
  controller.SetLevelAsync(1, 3, [&](Outcome) {
    controller.SetLevelAsync(1, 4, [&](Outcome o2) { chained.set_value(std::move(o2)); });
  });
  auto second = chained.get_future();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(second.get());
}

TEST(ControllerThreads, DestructionCompletesEverythingBeforeItReturns) {
  tessaran_test::FakeController fake;  // never answers
  auto log = std::make_shared<tessaran_test::EventLog>();
  ControllerOptions o;
  o.port = fake.port();
  // Far longer than the test takes, so the commands end by cancellation and not by a timeout.
  o.replyTimeout = 10s;
  o.observer = log;
  std::vector<std::future<Outcome>> futures;
  // These stand outside the controller's block because its destructor still runs callbacks that
  // use them.
  std::atomic<int> callbacks{0};
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0};
  {
    Controller controller(o);
    ASSERT_TRUE(controller.Connect());
    for (int i = 0; i < 10; ++i) {
      futures.push_back(controller.SetLevelAsync(1, i));
      controller.StatusAsync(2, [&](Tessaran::Result<Tessaran::ChannelStatus> r) {
        if (destroyed) ++late;
        if (r.outcome.error == Errc::Cancelled) ++callbacks;
      });
    }
    // Once a line has arrived, destruction meets a command already begun as well as those still
    // queued.
    ASSERT_TRUE(fake.WaitForLines(1, 2s));
  }
  destroyed = true;
  EXPECT_EQ(callbacks.load(), 10);
  for (auto& f : futures) {
    // A zero wait only asks whether the result is there: the destructor must have completed it
    // before returning.
    ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(f.get().error, Errc::Cancelled);
  }
  const std::size_t events = log->Events().size();
  // Gives a stray callback or observer call time to show up before the counts are compared.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(log->Events().size(), events) << "observer called after destruction";
}

// A controller that is the last holder of its private engine, destroyed in its own callback:
// the engine ends on one of its own threads, which it cannot join there.
TEST(ControllerEngines, ThePrivateEngineMayEndOnItsOwnThread) {
  auto server = Simulator();
  ControllerOptions o;
  o.port = server->port();
  // Taken with the simulator already running, so its resources belong to the baseline.
  const auto baseline = tessaran_test::BaselineResources();
  for (const int threads : {1, 3}) {
    // The engine is passed as a temporary, so the test keeps no reference that would outlive the
    // controller.
    auto controller = std::make_unique<Controller>(o, std::make_shared<ControllerEngine>(threads));
    ASSERT_TRUE(controller->Connect());
    std::promise<Outcome> finished;
    controller->SetLevelAsync(1, 40 + threads, [&](Outcome out) {
      controller.reset();  // the engine goes with it, here on its thread
      finished.set_value(std::move(out));
    });
    auto future = finished.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << threads << " threads";
    EXPECT_TRUE(future.get()) << threads << " threads";
    EXPECT_EQ(server->state().channels[0].level, 40 + threads);
  }
  // Their threads are joined all the same, by the one thread that joins such threads.
  auto expected = baseline;
  // The joining thread itself stays, so one extra thread is expected in total, not one for each
  // engine.
  expected.threads += 1;
  EXPECT_EQ(tessaran_test::WaitForResources(expected, 5s), expected);
}

TEST(ControllerEngines, OwnPoolAndHostContext) {
  EXPECT_EQ(ControllerEngine::Shared()->threads(), 1);
  EXPECT_EQ(ControllerEngine(2).threads(), 2);
  EXPECT_EQ(ControllerEngine(99).threads(), ControllerEngine::kMaxThreads);

  auto server = Simulator();
  asio::io_context io;
  // Without the guard, run() would return as soon as the context had no work, possibly before the
  // first command.
  auto guard = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  {
    auto engine = Tessaran::MakeControllerEngine(io);
    // The engine has no threads of its own here; the runner thread does its work.
    EXPECT_EQ(engine->threads(), 0);
    ControllerOptions o;
    o.port = server->port();
    Controller controller(o, engine);
    ASSERT_TRUE(controller.Connect());
    std::promise<std::thread::id> where;
    controller.SetLevelAsync(1, 7, [&](Outcome) { where.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(where.get_future().get(), runner.get_id());
    // Blocking is allowed from the test's thread, since the runner is free to complete the
    // command.
    EXPECT_TRUE(controller.SetLevel(2, 8));
    // The host's own handler, outside any completion: its thread runs the loop all the same.
    std::promise<std::error_code> refused;
    asio::post(io, [&] { refused.set_value(controller.SetLevel(3, 9).error); });
    auto answer = refused.get_future();
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready) << "a blocking call hung the loop";
    EXPECT_EQ(answer.get(), Errc::WouldDeadlock);
  }
  // The controller and engine are gone by now, while the loop was still running to serve their
  // shutdown. Dropping the guard lets run() return; otherwise the join would hang.
  guard.reset();
  runner.join();
  EXPECT_EQ(server->state().channels[1].level, 8);
}

}  // namespace
