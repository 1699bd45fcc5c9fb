// No reply is reported as the answer to another command: stale input, replies still owed for
// retry writes, late replies, and replies carrying another channel or EIA-485 ID.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "controller/odd_even_answers.h"
#include "support/controller_events.h"
#include "support/fake_controller.h"
#include "support/frames.h"
#include "support/oracle.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
using Tessaran::ControllerEventKind;
using Tessaran::ControllerOptions;
using Tessaran::DiscardReason;
using Tessaran::Errc;
using Tessaran::Outcome;
using tessaran_test::Chunk;
using tessaran_test::EventLog;
using tessaran_test::ExpectOwnAnswer;
using tessaran_test::FakeController;
using tessaran_test::Line;
using tessaran_test::OddEvenAnswer;

struct Fixture {
  Fixture(FakeController::Responder responder, std::chrono::milliseconds replyTimeout)
      : fake(std::move(responder)) {
    ControllerOptions o;
    o.port = fake.port();
    o.replyTimeout = replyTimeout;
    o.observer = log;
    controller = std::make_unique<Controller>(o);
  }
  FakeController fake;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::unique_ptr<Controller> controller;
};

// A controller slower than the reply timeout answers every write of each command, in order.
// The replies to retry writes must be discarded, not handed to the next command.
TEST(ControllerAttribution, RepliesToEveryRetryWriteGoToTheirOwnCommand) {
  Fixture f(
      [](const std::string& line, std::size_t) {
        return std::vector<Chunk>{{OddEvenAnswer(line), 300ms}};
      },
      200ms);
  ASSERT_TRUE(f.controller->Connect());
  for (int level = 1; level <= 6; ++level) {
    const Outcome out = f.controller->SetLevel(1, level);
    ExpectOwnAnswer(out, level);
    EXPECT_GE(out.writes, 2) << level;
  }
  EXPECT_GE(f.log->Discards(DiscardReason::RetryReply), 5U);
}

// The late-reply scenario: command 1 is answered only after all its writes timed out, then the
// controller answers promptly. The late answer must not become command 2's.
TEST(ControllerAttribution, ALateReplyAfterATimeoutIsNotTheNextCommandsAnswer) {
  for (const auto wait : {0ms, 400ms}) {  // late reply after command 2, or before it
    Fixture f(
        [](const std::string& line, std::size_t index) {
          if (index == 0) return std::vector<Chunk>{{OddEvenAnswer(line), 600ms}};
          if (index < 3) return std::vector<Chunk>{};
          return std::vector<Chunk>{{OddEvenAnswer(line)}};
        },
        100ms);
    ASSERT_TRUE(f.controller->Connect());
    const Outcome first = f.controller->SetLevel(1, 1);
    EXPECT_EQ(first.error, Errc::Timeout);
    EXPECT_EQ(first.writes, 3);
    std::this_thread::sleep_for(wait);
    const Outcome second = f.controller->SetLevel(1, 2);
    ExpectOwnAnswer(second, 2);
    ASSERT_TRUE(f.log->WaitFor(ControllerEventKind::Discarded, 1, 2s)) << wait.count();
    ExpectOwnAnswer(f.controller->SetLevel(1, 3), 3);
  }
}

TEST(ControllerAttribution, InputWaitingBeforeAWriteIsDropped) {
  Fixture f([](const std::string& line,
               std::size_t) { return std::vector<Chunk>{{OddEvenAnswer(line)}}; },
            1000ms);
  ASSERT_TRUE(f.controller->Connect());
  ASSERT_TRUE(f.fake.WaitForConnections(1, 2s));
  // A whole stray acceptance, then half a line: neither may answer the refused command.
  f.fake.Write(Line("@00O"));
  ASSERT_TRUE(f.log->WaitFor(ControllerEventKind::Discarded, 1, 2s));
  f.fake.Write("@00O");
  std::this_thread::sleep_for(50ms);
  const Outcome out = f.controller->SetLevel(1, 2);
  ExpectOwnAnswer(out, 2);
  EXPECT_EQ(out.reply, "@00N0351");
  EXPECT_EQ(f.log->Discards(DiscardReason::Unsolicited), 1U);
  EXPECT_EQ(f.log->Discards(DiscardReason::StaleInput), 1U);
}

// Replies that the command in flight cannot get are dropped and the right one is still taken.
TEST(ControllerAttribution, RepliesOfAnotherFormAreDiscarded) {
  struct Case {
    const char* what;
    bool eia485;
    std::string stray;
    std::string right;
    DiscardReason reason;
  };
  const std::vector<Case> cases = {
      {"other channel", false, Line("@01O"), Line("@00O"), DiscardReason::WrongChannel},
      {"other EIA-485 ID", true, Line("@00O08"), Line("@00O07"), DiscardReason::WrongId},
      {"status-sized line", false, Line("@00O0255000001"), Line("@00O"), DiscardReason::WrongForm},
      {"garbage", false, "\xFF\xFE#garbage#\r\n", Line("@00O"), DiscardReason::WrongForm},
  };
  for (const auto& c : cases) {
    FakeController fake([&](const std::string&, std::size_t) {
      return std::vector<Chunk>{{c.stray}, {c.right, 20ms}};
    });
    auto log = std::make_shared<EventLog>();
    ControllerOptions o;
    o.port = fake.port();
    o.protocol = c.eia485 ? Tessaran::ClsData::ProtcolEia485 : Tessaran::ClsData::ProtcolTcpIp;
    o.id = 7;
    o.observer = log;
    Controller controller(o);
    ASSERT_TRUE(controller.Connect()) << c.what;
    const Outcome out = controller.SetLevel(1, 5);
    EXPECT_TRUE(out) << c.what << ": " << out.error.message() << " " << out.reply;
    EXPECT_EQ(out.writes, 1) << c.what;
    EXPECT_EQ(log->Discards(c.reason), 1U) << c.what;
  }
}

// A late acceptance with checksum is as long as a refusal without one; it must not answer a
// status query, whose refusal it would otherwise pass for.
TEST(ControllerAttribution, AnAcceptanceOfRefusalLengthDoesNotAnswerAQuery) {
  FakeController fake([](const std::string&, std::size_t) {
    return std::vector<Chunk>{{Line("@06O")}, {Line("@06OF128,S00,L0"), 20ms}};
  });
  auto log = std::make_shared<EventLog>();
  ControllerOptions o;
  o.port = fake.port();
  o.observer = log;
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  const auto status = controller.Status(7);
  ASSERT_TRUE(status) << status.outcome.error.message() << " " << status.outcome.reply;
  EXPECT_EQ(status.value->level, 128);
  EXPECT_EQ(status.outcome.writes, 1);
  EXPECT_EQ(log->Discards(DiscardReason::WrongForm), 1U);
}

// A late reply of one kind arrives while a command of another kind is in flight: it must not be
// taken as that command's answer, even where its length fits a reading of that command's reply.
TEST(ControllerAttribution, ALateReplyOfAnotherKindIsNotTheAnswer) {
  using Tessaran::OverCurrent;
  struct Case {
    const char* what;
    char lateLetter;   // the frame letter of the command answered late
    std::string late;  // its late reply
  };
  const std::vector<Case> cases = {
      {"acceptance with checksum during an over-current check", 'F', Line("@00O")},
      {"bare over-current reply during a dimmer command", 'C', "@00O00\r\n"},
  };
  for (const auto& c : cases) {
    // In order: the late reply at 150 ms comes before the answer to anything written after it.
    FakeController fake([&](const std::string& line, std::size_t index) {
      if (index == 0) return std::vector<Chunk>{{c.late, 150ms}};
      if (auto status = tessaran_test::StatusAnswer(line)) {
        return std::vector<Chunk>{{*status, 60ms}};
      }
      const std::string own = line[3] == 'C' ? Line("@00O11") : Line("@00O");
      return std::vector<Chunk>{{own, 60ms}};
    });
    ControllerOptions o;
    o.port = fake.port();
    o.replyTimeout = 100ms;
    o.writesPerCommand = 1;
    Controller controller(o);
    ASSERT_TRUE(controller.Connect()) << c.what;
    if (c.lateLetter == 'F') {
      EXPECT_EQ(controller.SetLevel(1, 1).error, Errc::Timeout) << c.what;
      const auto check = controller.CheckOverCurrent();
      ASSERT_TRUE(check) << c.what << ": " << check.outcome.reply;
      EXPECT_EQ(check.value, OverCurrent::Abnormal) << c.what;
    } else {
      EXPECT_EQ(controller.CheckOverCurrent().outcome.error, Errc::Timeout) << c.what;
      const Outcome level = controller.SetLevel(1, 3);
      EXPECT_TRUE(level) << c.what << ": " << level.error.message() << " " << level.reply;
      EXPECT_EQ(level.reply, "@00OEF") << c.what;
    }
  }
}

// A status reply with a character of more than one byte before its fields: the typed value is
// read at the positions the library's own decoder reads, counting characters.
TEST(ControllerAttribution, StatusFieldsCountCharactersNotBytes) {
  FakeController fake([](const std::string&, std::size_t) {
    return std::vector<Chunk>{
        {"@00O\xC3\xA9"
         "100,S02,L1\r\n"}};
  });
  ControllerOptions o;
  o.port = fake.port();
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  const auto status = controller.Status(1);
  ASSERT_TRUE(status) << status.outcome.error.message() << " " << status.outcome.reply;
  EXPECT_EQ(status.outcome.comment, "OK 조광100 발광80μs 점등");
  ASSERT_TRUE(status.value.has_value());
  EXPECT_EQ(status.value->level, 100);
  EXPECT_EQ(status.value->lightMode, Tessaran::ClsData::_80us);
  EXPECT_TRUE(status.value->on);
}

// After a command that went unanswered, the next one's fence (a status query) is written and
// answered like a command: it may take that command up to twice its own writes' time, and when
// it goes unanswered the command ends without being written.
TEST(ControllerAttribution, ACommandAfterAMissingReplyWaitsForItsFenceWithinTwiceItsBound) {
  constexpr auto kTimeout = 100ms;
  constexpr int kWrites = 2;
  constexpr auto kBound = 2 * kWrites * kTimeout;
  constexpr auto kMargin = 1500ms;  // a loaded machine
  struct Case {
    const char* name;
    bool fenceAnswered;  // on its second write
    int writes;          // of the command after the missing reply
    std::chrono::milliseconds atLeast;
  };
  for (const Case& c : {Case{"fence answered late", true, kWrites, (kWrites + 1) * kTimeout},
                        Case{"fence unanswered", false, 0, kWrites * kTimeout}}) {
    std::atomic<int> fenceWrites = 0;
    FakeController fake([&](const std::string& line, std::size_t) {
      // Every command stays silent; only the fence's second write may be answered.
      if (!tessaran_test::StatusAnswer(line)) return std::vector<Chunk>{};
      if (++fenceWrites == 2 && c.fenceAnswered) return std::vector<Chunk>{{OddEvenAnswer(line)}};
      return std::vector<Chunk>{};
    });
    ControllerOptions o;
    o.port = fake.port();
    o.replyTimeout = kTimeout;
    o.writesPerCommand = kWrites;
    Controller controller(o);
    ASSERT_TRUE(controller.Connect()) << c.name;
    ASSERT_EQ(controller.SetLevel(1, 1).error, Errc::Timeout) << c.name;
    const Outcome after = controller.SetLevel(1, 3);
    EXPECT_EQ(after.error, Errc::Timeout) << c.name;
    EXPECT_EQ(after.writes, c.writes) << c.name;
    // The first command's writes, the fence's, and the command's own.
    const auto written = 2 * static_cast<std::size_t>(kWrites) + static_cast<std::size_t>(c.writes);
    EXPECT_TRUE(fake.WaitForLines(written, 2s)) << c.name;
    EXPECT_EQ(fenceWrites, kWrites) << c.name;
    EXPECT_GE(after.elapsed, c.atLeast) << c.name;
    EXPECT_LE(after.elapsed, kBound + kMargin) << c.name;
    const auto lines = fake.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), after.frame), c.writes) << c.name;
  }
}

// On PFBR the status word's fence can only be the version query, whose reply is still owed
// here: no fence could be told from it, so the query waits until that reply's time is over,
// and is written once, unfenced. The late reply that comes meanwhile is discarded.
TEST(ControllerAttribution, WithNoSafeFenceAQueryWaitsOutTheOwedReply) {
  constexpr auto kTimeout = 100ms;
  FakeController fake([](const std::string& line, std::size_t index) {
    if (line.starts_with("@00QS")) return std::vector<Chunk>{{Line("@00O0000")}};
    // The version's third write is answered, but only once the query has timed out.
    if (index == 2) return std::vector<Chunk>{{Line("@00O100"), 150ms}};
    return std::vector<Chunk>{};
  });
  auto log = std::make_shared<EventLog>();
  ControllerOptions o;
  o.port = fake.port();
  o.series = Tessaran::ClsData::PowerSeriesPFBR;
  o.replyTimeout = kTimeout;
  o.writesPerCommand = 3;
  o.observer = log;
  Controller controller(o);
  ASSERT_TRUE(controller.Connect());
  ASSERT_EQ(controller.Version().outcome.error, Errc::Timeout);
  const auto status = controller.StatusWord();
  ASSERT_TRUE(status.outcome) << status.outcome.error.message();
  EXPECT_EQ(status.outcome.reply, "@00O0000" + tessaran_test::Sum("@00O0000"));
  EXPECT_EQ(status.outcome.writes, 1);
  // The version's replies may come until 300 ms after its last write, which went 100 ms before
  // it timed out: the query waited the 200 ms left.
  EXPECT_GE(status.outcome.elapsed, 50ms);
  // Late while the query waits, or stale when it comes before the query begins.
  EXPECT_EQ(log->Discards(DiscardReason::LateReply) + log->Discards(DiscardReason::StaleInput), 1U);
  const auto lines = fake.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), status.outcome.frame), 1);
  EXPECT_EQ(lines.size(), 4U);
}

}  // namespace
