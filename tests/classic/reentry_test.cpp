// Host code called back by the library (console writers, box handlers, callbacks) may call into
// the session or transport again, from any thread, and may destroy the transport it came from.
// Each case hangs, deadlocks or touches freed memory when a lock of the library is held around
// host code, or when a public method outlives its own object.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_controller.h"
#include "support/frames.h"
#include "support/open_transport.h"
#include "support/recorders.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::ClsTcpIpComTh;
using Tessaran::ManagementMain;
using Tessaran::MessageLoop;
using tessaran_test::CallbackRecorder;
using tessaran_test::Chunk;
using tessaran_test::DimmerFrame;
using tessaran_test::FakeController;

const std::string kReply = "@00O4F\r\n";

FakeController::Responder AnswerEvery() {
  return [](const std::string&, std::size_t) { return std::vector<Chunk>{{kReply}}; };
}

// Runs `body` on a thread of its own and reports whether it finished in time: a deadlock
// shows as a false here instead of a hung test. A body still stuck is left detached.
bool FinishesWithin(std::function<void()> body, std::chrono::seconds bound) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(body));
  auto done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (done.wait_for(bound) != std::future_status::ready) return false;
  done.get();
  return true;
}

// What host code does when it sees its trigger.
enum class Action { DisConnect, SetValue };

struct ReentryCase {
  const char* name;
  bool fromBox;  // a box handler (else a console writer)
  Action action;
};

const ReentryCase kReentry[] = {
    {"writer_disconnects_at_the_command_echo", false, Action::DisConnect},
    {"writer_sets_a_value_at_the_reply_echo", false, Action::SetValue},
    {"box_handler_disconnects", true, Action::DisConnect},
    {"box_handler_sets_a_value", true, Action::SetValue},
};

class Reentry : public testing::TestWithParam<ReentryCase> {};

// A host whose writer or box handler calls back into its session once, at the trigger.
void HostThatCallsBack(const ReentryCase& c, std::uint16_t port, std::atomic<int>& reentered) {
  auto session = std::make_unique<ManagementMain>();
  ManagementMain* const self = session.get();
  const auto act = [&] {
    if (reentered.fetch_add(1) > 0) return;  // once
    if (c.action == Action::DisConnect) {
      self->DisConnect();
    } else {
      self->SetValue(1, 9);
    }
  };
  const std::string trigger = (c.action == Action::DisConnect ? DimmerFrame(0, 5) : kReply) + "\n";
  const auto previousConsole = Tessaran::SetConsoleWriter([&](const std::string& text) {
    if (!c.fromBox && text == trigger) act();
  });
  const auto previousBox = Tessaran::SetMessageBoxHandler(
      [&](const std::string&, const std::string&, Tessaran::MessageBoxIcon) {
        if (c.fromBox) act();
      });
  if (session->Connect("127.0.0.1", port) && session->SetValue(0, 5)) {
    MessageLoop::RunUntil([&] { return reentered.load() > 0; }, 5s);
    MessageLoop::RunFor(300ms);
  }
  session.reset();
  Tessaran::SetConsoleWriter(previousConsole);
  Tessaran::SetMessageBoxHandler(previousBox);
}

// The box comes from the receive thread: the controller closes the connection after the
// first command, so its receive reads 0 bytes.
TEST_P(Reentry, SessionCalledFromHostCodeNeitherHangsNorDeadlocks) {
  const ReentryCase& c = GetParam();
  FakeController controller([&c](const std::string&, std::size_t index) {
    using tessaran_test::Then;
    if (c.fromBox && index == 0) return std::vector<Chunk>{{"", {}, Then::Close}};
    return std::vector<Chunk>{{kReply}};
  });
  std::atomic<int> reentered{0};
  const bool finished =
      FinishesWithin([&] { HostThatCallsBack(c, controller.port(), reentered); }, 20s);
  ASSERT_TRUE(finished) << "host code calling back into the session hung";
  EXPECT_GT(reentered.load(), 0);
  if (c.action == Action::SetValue && !c.fromBox) {
    EXPECT_TRUE(controller.WaitForLines(2, 2s)) << "the command sent from the writer went out";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Reentry, testing::ValuesIn(kReentry),
                         [](const auto& info) { return std::string(info.param.name); });

class Callbacks : public testing::Test {
 protected:
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput out;
};

// A callback on the receive thread sends the next command and starts its receive.
TEST_F(Callbacks, CallbackMaySendAndStartTheNextReceive) {
  FakeController controller(AnswerEvery());
  const CallbackRecorder calls;
  const auto record = calls.Callback();
  std::atomic<ClsTcpIpComTh*> self{nullptr};
  std::atomic<int> more{1};
  ClsTcpIpComTh::MyThreadCallback chain = [&](ClsData::ErrorCode code, const std::string& text) {
    if (more.fetch_sub(1) > 0) {
      self.load()->Send(DimmerFrame(1, 2));
      EXPECT_TRUE(self.load()->ReceiveStart(chain));
    }
    record(code, text);
  };
  auto t = tessaran_test::OpenTransport(controller.port());
  self.store(t.get());
  t->Send(DimmerFrame(0, 1));
  ASSERT_TRUE(t->ReceiveStart(chain));
  ASSERT_TRUE(calls.WaitFor(2, 5s));
  EXPECT_EQ(calls.Calls()[1].text, kReply);
  t->Close();
}

// The four public entry points whose callback (run inside them, on this thread) destroys the
// transport. Each must return without touching what the destruction freed.
enum class Entry { Close, Abort, Send, ReceiveStart };

class DestroyedFromItsCallback : public testing::TestWithParam<Entry> {
 protected:
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput out;
};

TEST_P(DestroyedFromItsCallback, PublicMethodReturnsSafely) {
  FakeController controller;  // silent: the receive stays pending until the entry point ends it
  std::unique_ptr<ClsTcpIpComTh> t = tessaran_test::OpenTransport(controller.port());
  std::atomic<int> calls{0};
  t->Send(DimmerFrame(0, 1));
  ASSERT_TRUE(t->ReceiveStart([&](ClsData::ErrorCode code, const std::string&) {
    EXPECT_EQ(code, ClsData::Timeout);
    ++calls;
    t.reset();
  }));
  ClsTcpIpComTh* raw = t.get();
  switch (GetParam()) {
    case Entry::Close:
      raw->Close();
      break;
    case Entry::Abort:
      raw->Abort();
      break;
    case Entry::Send:
      raw->Send(DimmerFrame(0, 2));
      break;
    case Entry::ReceiveStart:
      EXPECT_FALSE(raw->ReceiveStart({}));
      break;
  }
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(t, nullptr);
  EXPECT_TRUE(controller.WaitForPeerClose(5s));
}

std::string EntryName(const testing::TestParamInfo<Entry>& info) {
  constexpr const char* kNames[] = {"Close", "Abort", "Send", "ReceiveStart"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Entries, DestroyedFromItsCallback,
                         testing::Values(Entry::Close, Entry::Abort, Entry::Send,
                                         Entry::ReceiveStart),
                         EntryName);

}  // namespace
