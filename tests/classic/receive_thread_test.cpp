// A transport keeps one receive thread for all its commands. These tests fail on a transport
// whose receives run on threads of their own, that deadlocks when a callback starts the next
// command, loses a reply handed over while the callback before it still runs, or lets an Abort
// wait for a callback that has nothing to do with the receive it ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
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
using tessaran_test::CallbackRecorder;
using tessaran_test::Chunk;
using tessaran_test::Clock;
using tessaran_test::FakeController;
using tessaran_test::kCommand;
using tessaran_test::kReply;

FakeController::Responder AnswerFirst(std::size_t lines) {
  return [lines](const std::string&, std::size_t index) {
    return index < lines ? std::vector<Chunk>{{kReply}} : std::vector<Chunk>{};
  };
}

// A callback that stays inside until released, as a slow host would.
class HeldCallback {
 public:
  HeldCallback() : released_(release_.get_future().share()) {}
  ClsTcpIpComTh::MyThreadCallback Callback() {
    return [this](ClsData::ErrorCode code, const std::string&) {
      code_ = code;
      thread_ = std::this_thread::get_id();
      entered_.set_value();
      released_.wait_for(10s);
      returned_.store(true);
    };
  }
  bool WaitEntered() { return entered_.get_future().wait_for(5s) == std::future_status::ready; }
  void Release() { release_.set_value(); }
  bool Returned() const { return returned_.load(); }
  // Read only after WaitEntered.
  ClsData::ErrorCode code() const { return code_; }
  std::thread::id thread() const { return thread_; }

 private:
  std::promise<void> entered_;
  std::promise<void> release_;
  std::shared_future<void> released_;
  ClsData::ErrorCode code_ = ClsData::Timeout;
  std::thread::id thread_;
  std::atomic<bool> returned_{false};
};

class ReceiveThread : public tessaran_test::TransportTest {};

// Kernel thread ids, since a std::thread::id may come again for a new thread once the old one
// has ended.
class ThreadsSeen {
 public:
  ClsTcpIpComTh::MyThreadCallback Callback(const CallbackRecorder& calls) {
    return [this, record = calls.Callback()](ClsData::ErrorCode code, const std::string& text) {
      {
        std::lock_guard lock(mutex_);
        ids_.push_back(::gettid());
      }
      record(code, text);
    };
  }
  std::vector<pid_t> Ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<pid_t> ids_;
};

TEST_F(ReceiveThread, EveryCommandOfATransportIsReceivedOnItsOneThread) {
  FakeController first(AnswerFirst(5));
  FakeController second(AnswerFirst(1));
  const CallbackRecorder aCalls;
  const CallbackRecorder bCalls;
  ThreadsSeen seen;
  auto a = Connect(first);
  auto b = Connect(second);
  for (std::size_t n = 1; n <= 5; ++n) {
    a->Send(kCommand);
    ASSERT_TRUE(a->ReceiveStart(seen.Callback(aCalls)));
    ASSERT_TRUE(aCalls.WaitFor(n, 5s));
    std::this_thread::sleep_for(20ms);  // room for a thread of that command alone to end
  }
  b->Send(kCommand);
  ASSERT_TRUE(b->ReceiveStart(seen.Callback(bCalls)));
  ASSERT_TRUE(bCalls.WaitFor(1, 5s));
  for (const auto& c : aCalls.Calls()) EXPECT_EQ(c.code, ClsData::NoError);
  const auto ids = seen.Ids();
  ASSERT_EQ(ids.size(), 6U);
  EXPECT_EQ(std::vector<pid_t>(ids.begin(), ids.begin() + 5), std::vector<pid_t>(5, ids[0]));
  EXPECT_NE(ids[0], ::gettid());
  EXPECT_NE(ids[5], ids[0]) << "two transports shared a thread";
}

// A callback may send the next command; on the receive thread that must not wait for the
// receive thread. Such a command's timer belongs to the receive thread, which runs no loop, so
// it gets no retries: this controller answers every first write.
TEST_F(ReceiveThread, CallbackMayStartTheNextCommandFromInside) {
  FakeController controller(AnswerFirst(3));
  const CallbackRecorder calls;
  const auto record = calls.Callback();
  std::atomic<int> more{2};
  std::atomic<ClsTcpIpComTh*> self{nullptr};
  ClsTcpIpComTh::MyThreadCallback chain;
  chain = [&](ClsData::ErrorCode code, const std::string& text) {
    if (more.fetch_sub(1) > 0) {
      self.load()->Send(kCommand);
      EXPECT_TRUE(self.load()->ReceiveStart(chain));
    }
    record(code, text);
  };
  // Declared last, so its destruction waits for a callback still running before the rest goes.
  auto t = Connect(controller);
  self.store(t.get());
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(chain));
  ASSERT_TRUE(calls.WaitFor(3, 5s));
  for (const auto& c : calls.Calls()) {
    EXPECT_EQ(c.code, ClsData::NoError);
    EXPECT_EQ(c.text, kReply);
  }
  EXPECT_EQ(controller.Lines(), std::vector<std::string>(3, kCommand));
  t->Close();
  EXPECT_EQ(calls.Count(), 3U);
}

TEST_F(ReceiveThread, ReplyHandedOverWhileTheCallbackBeforeRunsComesAfterIt) {
  FakeController controller(AnswerFirst(2));
  HeldCallback held;
  std::atomic<bool> overlapped{false};
  const CallbackRecorder calls;
  const auto record = calls.Callback();
  auto t = Connect(controller);
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(held.Callback()));
  ASSERT_TRUE(held.WaitEntered());
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart([&](ClsData::ErrorCode code, const std::string& text) {
    overlapped.store(!held.Returned());
    record(code, text);
  }));
  ASSERT_TRUE(controller.WaitForLines(2, 5s));
  std::this_thread::sleep_for(200ms);  // the second reply is in while the first callback runs
  held.Release();
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  EXPECT_EQ(held.code(), ClsData::NoError);
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::NoError);
  EXPECT_EQ(c[0].text, kReply);
  EXPECT_EQ(c[0].thread, held.thread());
  EXPECT_FALSE(overlapped.load()) << "two callbacks of one transport ran at once";
}

TEST_F(ReceiveThread, AbortDoesNotWaitForTheCallbackOfTheReceiveBefore) {
  FakeController controller(AnswerFirst(1));
  HeldCallback held;
  const CallbackRecorder calls;
  auto t = Connect(controller);
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(held.Callback()));
  ASSERT_TRUE(held.WaitEntered());
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  const auto start = Clock::now();
  t->Close();
  EXPECT_LT(Clock::now() - start, 1000ms) << "Close waited for an unrelated callback";
  ASSERT_EQ(calls.Count(), 1U);
  EXPECT_EQ(calls.Calls()[0].code, ClsData::Timeout);
  EXPECT_EQ(calls.Calls()[0].thread, std::this_thread::get_id());
  held.Release();
  t.reset();
  EXPECT_TRUE(held.Returned());
  EXPECT_EQ(calls.Count(), 1U);
  EXPECT_EQ(boxes.Count(), 0U);
}

}  // namespace
