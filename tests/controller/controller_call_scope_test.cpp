// CallScope, the hook a binding uses for one call's own reply timeout, for withdrawing a
// command that has not been written yet and for ending a blocking call's wait (Ctrl-C).

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "simulator/server.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::CallScope;
using Tessaran::CallSettings;
using Tessaran::Controller;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;
using Clock = std::chrono::steady_clock;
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

// The question says stop 100 ms into a call whose reply takes 1 s: the call ends long before,
// cancelled, whether it was exchanged on the calling thread (the link idle) or queued behind
// another command (then withdrawn unwritten, as the question sets the flag). The late reply of
// the first is discarded: the next command on its channel gets its own.
TEST(CallScope, ItsQuestionEndsABlockingCallsWait) {
  struct Case {
    std::string name;
    bool queued;
  };
  for (const Case& c : {Case{"on the calling thread", false}, Case{"queued", true}}) {
    SCOPED_TRACE(c.name);
    Sim::Faults slow;
    slow.replyDelay = 1s;
    Linked s(slow, 5s);
    std::future<Outcome> before;
    if (c.queued) before = s.controller->SetLevelAsync(2, 20);
    auto withdrawn = std::make_shared<std::atomic<bool>>(false);
    int asked = 0;
    const auto started = Clock::now();
    Outcome out;
    {
      const CallScope scope(CallSettings{{}, withdrawn, [&] {
                                           ++asked;
                                           if (Clock::now() - started < 100ms) return false;
                                           withdrawn->store(true);
                                           return true;
                                         }});
      out = s.controller->SetLevel(1, 10);
    }
    EXPECT_LT(Clock::now() - started, 700ms);
    EXPECT_EQ(out.error, Errc::Cancelled);
    EXPECT_GE(asked, 2);  // no at once, then yes
    EXPECT_EQ(out.writes, c.queued ? 0 : 1);
    if (c.queued) {
      EXPECT_TRUE(before.get().accepted);
    }
    const Outcome next = s.controller->SetLevel(1, 11);
    EXPECT_TRUE(next.accepted) << next.error.message();
    EXPECT_EQ(s.server->state().channels[0].level, 11);
    if (c.queued) {
      EXPECT_EQ(s.server->counters().commandsReceived, 2u);  // the withdrawn one never went
    }
  }
}

// A question that never says stop leaves the call to end as it would have.
TEST(CallScope, AQuestionThatSaysNoLeavesTheCallAlone) {
  Sim::Faults slow;
  slow.replyDelay = 200ms;
  Linked s(slow, 5s);
  int asked = 0;
  Outcome out;
  {
    const CallScope scope(CallSettings{{}, nullptr, [&] { return ++asked, false; }});
    out = s.controller->SetLevel(1, 10);
  }
  EXPECT_TRUE(out.accepted) << out.error.message();
  EXPECT_GE(asked, 1);  // asked within the 200 ms wait
  EXPECT_EQ(s.server->state().channels[0].level, 10);
}

}  // namespace
