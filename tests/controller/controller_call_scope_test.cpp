// CallScope, the hook a binding uses for one call's own reply timeout and for withdrawing a
// command that has not been written yet.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "simulator/server.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::CallScope;
using Tessaran::CallSettings;
using Tessaran::Controller;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;
namespace Sim = Tessaran::Simulator;

struct Linked {
  explicit Linked(const Sim::Faults& faults, std::chrono::milliseconds replyTimeout) {
    Sim::Options so;
    so.port = 0;
    so.faults = faults;
    server = std::make_unique<Sim::Server>(so);
    ControllerOptions o;
    o.port = server->port();
    o.replyTimeout = replyTimeout;
    o.writesPerCommand = 1;
    controller = std::make_unique<Controller>(o);
    EXPECT_TRUE(controller->Connect().accepted);
  }
  std::unique_ptr<Sim::Server> server;
  std::unique_ptr<Controller> controller;
};

TEST(CallScope, GivesTheCommandsOfTheThreadTheirOwnReplyTimeout) {
  Sim::Faults silent;
  silent.dropEvery = 1;
  Linked s(silent, 5s);
  Outcome out;
  {
    const CallScope scope(CallSettings{100ms, nullptr});
    out = s.controller->SetLevel(1, 1);
  }
  EXPECT_EQ(out.error, Errc::Timeout);
  EXPECT_LT(out.elapsed, 3s);  // not the controller's 5 s
  EXPECT_EQ(CallScope::Current(), nullptr);
}

TEST(CallScope, WithdrawsAQueuedCommandBeforeItIsWritten) {
  Sim::Faults slow;
  slow.replyDelay = 300ms;
  Linked s(slow, 5s);
  auto first = s.controller->SetLevelAsync(1, 10);
  auto withdrawn = std::make_shared<std::atomic<bool>>(false);
  std::future<Outcome> second;
  {
    const CallScope scope(CallSettings{{}, withdrawn});
    second = s.controller->SetLevelAsync(2, 20);
  }
  withdrawn->store(true);
  EXPECT_TRUE(first.get().accepted);
  const Outcome out = second.get();
  EXPECT_EQ(out.error, Errc::Cancelled);
  EXPECT_EQ(out.writes, 0);
  EXPECT_TRUE(out.frame.empty());
  EXPECT_TRUE(s.controller->SetLevel(3, 30).accepted);  // the queue goes on
  EXPECT_EQ(s.server->counters().commandsReceived, 2u);
  EXPECT_EQ(s.server->state().channels[1].level, 0);
}

}  // namespace
