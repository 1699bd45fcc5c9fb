#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_controller.h"
#include "support/frames.h"
#include "support/recorders.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::ManagementMain;
using Tessaran::MessageLoop;
using tessaran_test::Chunk;
using tessaran_test::DimmerFrame;
using tessaran_test::FakeController;

FakeController::Responder AnswerEvery(std::string reply) {
  return [reply](const std::string&, std::size_t) { return std::vector<Chunk>{{reply}}; };
}

class Session : public testing::Test {
 protected:
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput out;
};

TEST_F(Session, BeforeConnectNothingIsSentButTheLevelIsStored) {
  ManagementMain session;
  EXPECT_FALSE(session.SetValue(3, 100));
  const ClsData::CmdSetting now = session.GetNowSetting();
  EXPECT_EQ(now.channel, 3);
  EXPECT_EQ(now.mode, ClsData::ModeDimmer);
  EXPECT_EQ(now.dimmer, 0) << "the first channel's level, not the one just set";
  EXPECT_EQ(now.powerOnOff, ClsData::TypeOn);
  EXPECT_TRUE(out.Console().empty());
  EXPECT_TRUE(session.DisConnect());
  EXPECT_TRUE(session.DisConnect());
}

// Every channel index, valid or not, reaches the wire as the frame of the channel it stores.
TEST_F(Session, ChannelIndexPicksTheFrameAndOutOfRangeIndexesMeanTheFirstChannel) {
  FakeController controller(AnswerEvery("@00O4F\r\n"));
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", controller.port()));
  struct Case {
    int index;
    int channel;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {4, 4}, {7, 7}, {8, 0}, {-1, 0}, {100, 0}};
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    const int level = 10 + c.index;
    ASSERT_TRUE(session.SetValue(c.index, level)) << c.index;
    expected.push_back(DimmerFrame(c.channel, level));
    ASSERT_TRUE(controller.WaitForLines(expected.size(), 5s));
    // Let the reply be read and checked before the next command goes out.
    ASSERT_TRUE(out.WaitForConsole("@00O4F\r\n\n", 5s));
    EXPECT_EQ(session.GetNowSetting().channel, c.channel) << c.index;
  }
  EXPECT_EQ(controller.Lines(), expected);
  EXPECT_EQ(session.GetNowSetting().dimmer, 10 + 100) << "index 100 stored into channel 1";
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(Session, FailedConnectShowsTheBoxAndLeavesTheSessionUnconnected) {
  tessaran_test::RefusingPort refusing;
  ManagementMain session;
  EXPECT_FALSE(session.Connect("127.0.0.1", refusing.port()));
  ASSERT_EQ(boxes.Count(), 1U);
  EXPECT_EQ(boxes.Boxes()[0].caption, "연결 오류");
  EXPECT_FALSE(session.SetValue(0, 100));
  EXPECT_TRUE(session.DisConnect());
}

TEST_F(Session, AfterDisConnectNothingIsSent) {
  FakeController controller(AnswerEvery("@00O4F\r\n"));
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", controller.port()));
  EXPECT_TRUE(session.DisConnect());
  EXPECT_FALSE(session.SetValue(0, 100));
  EXPECT_TRUE(session.DisConnect());
  EXPECT_TRUE(controller.Lines().empty());
}

TEST_F(Session, UnansweredCommandIsRetriedWhileTheHostRunsItsLoop) {
  FakeController controller;  // never answers
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", controller.port()));
  ASSERT_TRUE(session.SetValue(0, 100));
  // The retry timer ticks only through this thread's loop.
  EXPECT_TRUE(MessageLoop::RunUntil([&] { return out.Console().size() >= 12; }, 10s));
  MessageLoop::RunFor(1500ms);
  EXPECT_EQ(controller.Lines(), std::vector<std::string>(3, DimmerFrame(0, 100)));
  EXPECT_EQ(out.Console().back(), "재시도 횟수:03\n");
  EXPECT_EQ(boxes.Count(), 0U);
}

// The reply check's outcome stays in the session: refusals and garbage change nothing the host
// sees. The check runs bare, so a reply that made it throw would fail here.
TEST_F(Session, ReplyCheckTakesEveryReplyWithoutThrowing) {
  ManagementMain session;
  const char* replies[] = {"@00O4F\r\n",   "@00N0192\r\n", "",         "garbage",
                           "\xFF\xFE\r\n", "@FFO\r\n",     "@00O1\r\n"};
  for (const char* r : replies) {
    EXPECT_NO_THROW(session.GetReceiveResult(ClsData::NoError, r));
    EXPECT_NO_THROW(session.GetReceiveResult(ClsData::Timeout, r));
  }
  EXPECT_EQ(session.GetNowSetting().mode, ClsData::ModeDimmer);
}

TEST_F(Session, DisConnectEndsAPendingReceiveOnTheHostThread) {
  FakeController controller;
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", controller.port()));
  ASSERT_TRUE(session.SetValue(2, 77));
  ASSERT_TRUE(controller.WaitForLines(1, 5s));
  const auto start = tessaran_test::Clock::now();
  EXPECT_TRUE(session.DisConnect());
  EXPECT_LT(tessaran_test::Clock::now() - start, 2s) << "must not wait for the read timeout";
  EXPECT_TRUE(controller.WaitForPeerClose(5s));
  EXPECT_EQ(boxes.Count(), 0U);
}

// A second Connect drops the first transport without closing it; its pending receive still
// ends by itself when the first controller answers, and then the old transport is released.
TEST_F(Session, SecondConnectKeepsTheOldReceiveAliveUntilItEnds) {
  FakeController first;
  FakeController second(AnswerEvery("@01O50\r\n"));
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", first.port()));
  ASSERT_TRUE(session.SetValue(0, 5));
  ASSERT_TRUE(first.WaitForLines(1, 5s));
  ASSERT_TRUE(session.Connect("127.0.0.1", second.port()));
  EXPECT_FALSE(first.WaitForPeerClose(200ms)) << "the old connection is not closed by Connect";
  first.Write("@00O4F\r\n");
  EXPECT_TRUE(out.WaitForConsole("@00O4F\r\n\n", 5s)) << "the old receive read its reply";
  EXPECT_TRUE(first.WaitForPeerClose(5s)) << "the old connection outlived its last receive";
  ASSERT_TRUE(session.SetValue(1, 6));
  EXPECT_TRUE(out.WaitForConsole("@01O50\r\n\n", 5s));
  EXPECT_EQ(second.Lines(), std::vector<std::string>{DimmerFrame(1, 6)});
}

TEST_F(Session, DestroyingASessionWithReceivesPendingIsSafe) {
  FakeController first;
  FakeController second;
  {
    ManagementMain session;
    ASSERT_TRUE(session.Connect("127.0.0.1", first.port()));
    ASSERT_TRUE(session.SetValue(0, 1));
    ASSERT_TRUE(session.Connect("127.0.0.1", second.port()));
    ASSERT_TRUE(session.SetValue(0, 2));
    ASSERT_TRUE(second.WaitForLines(1, 5s));
  }
  // A reply arriving after the session is gone finds nobody listening.
  first.Write("@00O4F\r\n");
  second.Write("@00O4F\r\n");
  MessageLoop::RunFor(200ms);
  EXPECT_TRUE(first.WaitForPeerClose(5s));
  EXPECT_TRUE(second.WaitForPeerClose(5s));
}

// The session goes while its reply is being checked on the receive thread: the transport's
// destructor waits for that callback, which still counts the session's pending receives.
TEST_F(Session, DestroyedWhileItsReplyIsCheckedLeavesNothingDangling) {
  FakeController controller(AnswerEvery("@00O4F\r\n"));
  for (int round = 0; round < 30; ++round) {
    const tessaran_test::RecordingOutput echoes;
    auto session = std::make_unique<ManagementMain>();
    ASSERT_TRUE(session->Connect("127.0.0.1", controller.port()));
    ASSERT_TRUE(session->SetValue(0, round));
    // The echo comes just before the check; destruction races the check from here.
    ASSERT_TRUE(echoes.WaitForConsole("@00O4F\r\n\n", 5s)) << round;
    session.reset();
    ASSERT_TRUE(controller.WaitForPeerClose(5s)) << round;
  }
  EXPECT_EQ(boxes.Count(), 0U);
}

}  // namespace
