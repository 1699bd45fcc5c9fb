// Replies that come when no receive waits for them: late, doubled, or the tail of a line over
// the bound. None of them may answer the next command.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <algorithm>
#include <chrono>
#include <ostream>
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
using Tessaran::ManagementMain;
using Tessaran::MessageLoop;
using tessaran_test::CallbackRecorder;
using tessaran_test::Chunk;
using tessaran_test::DimmerFrame;
using tessaran_test::FakeController;
using tessaran_test::Ms;

struct StaleCase {
  const char* name;
  bool loop;                       // the host runs its message loop
  std::vector<Chunk> firstAnswer;  // what the controller sends for the first command
  Ms settle;                       // how long the host waits before the second command
};

void PrintTo(const StaleCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kFirstReply = "@00O4F\r\n";
const std::string kSecondReply = "@01O50\r\n";

// Answers the first command's first write as the case says, and every write of the second
// command at once. `second` is the second command's frame.
FakeController::Responder Answer(const StaleCase& c, const std::string& second) {
  return [answer = c.firstAnswer, second](const std::string& line, std::size_t index) {
    if (line == second) return std::vector<Chunk>{{kSecondReply}};
    return index == 0 ? answer : std::vector<Chunk>{};
  };
}

void Pump(bool loop, Ms duration) {
  if (loop) {
    MessageLoop::RunFor(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

const StaleCase kCases[] = {
    // With the loop the receive ends at the third tick; the reply follows half a second later.
    {"late_with_loop", true, {{kFirstReply, 3500ms}}, 4000ms},
    // Without it the read timeout ends the receive at 4 s.
    {"late_without_loop", false, {{kFirstReply, 4500ms}}, 4800ms},
    {"doubled_with_loop", true, {{kFirstReply}, {kFirstReply, 100ms}}, 400ms},
    {"doubled_without_loop", false, {{kFirstReply}, {kFirstReply, 100ms}}, 400ms},
};

class StaleReply : public testing::TestWithParam<StaleCase> {
 protected:
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput out;
};

TEST_P(StaleReply, SecondCommandOfATransportGetsItsOwnReply) {
  const StaleCase& c = GetParam();
  const std::string first = DimmerFrame(0, 5);
  const std::string second = DimmerFrame(1, 6);
  FakeController controller(Answer(c, second));
  const CallbackRecorder calls;
  auto t = tessaran_test::OpenTransport(controller.port());
  t->Send(first);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  Pump(c.loop, c.settle);
  ASSERT_EQ(calls.Count(), 1U);
  t->Send(second);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(c.loop ? calls.RunLoopUntil(2, 5s) : calls.WaitFor(2, 5s));
  EXPECT_EQ(calls.Calls()[1].code, ClsData::NoError);
  EXPECT_EQ(calls.Calls()[1].text, kSecondReply);
  EXPECT_TRUE(out.WaitForDebug("while no receive was pending", 1s));
  t->Close();
}

TEST_P(StaleReply, SecondCommandOfASessionGetsItsOwnReply) {
  const StaleCase& c = GetParam();
  FakeController controller(Answer(c, DimmerFrame(1, 6)));
  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", controller.port()));
  ASSERT_TRUE(session.SetValue(0, 5));
  Pump(c.loop, c.settle);
  ASSERT_TRUE(session.SetValue(1, 6));
  const auto replied = [&] { return out.WaitForConsole(kSecondReply + "\n", 0ms); };
  EXPECT_TRUE(c.loop ? MessageLoop::RunUntil(replied, 5s)
                     : out.WaitForConsole(kSecondReply + "\n", 5s));
  // The stale copy never reached the console as the second command's reply.
  const auto console = out.Console();
  const auto echo = std::find(console.begin(), console.end(), DimmerFrame(1, 6) + "\n");
  ASSERT_NE(echo, console.end());
  EXPECT_EQ(std::find(echo, console.end(), kFirstReply + "\n"), console.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleReply, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class OverlongLine : public testing::Test {
 protected:
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput out;
};

// The first command's answer is a megabyte without CR LF, then CR LF; the next ones are normal.
TEST_F(OverlongLine, CommandAfterTheFloodGetsItsOwnReply) {
  FakeController controller([](const std::string&, std::size_t index) {
    if (index == 0) return std::vector<Chunk>{{std::string(1 << 20, 'x')}, {"\r\n"}};
    return std::vector<Chunk>{{"@0" + std::to_string(index) + "O\r\n"}};
  });
  const CallbackRecorder calls;
  auto t = tessaran_test::OpenTransport(controller.port());
  t->Send("A\r\n");
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  EXPECT_EQ(calls.Calls()[0].code, ClsData::Timeout);
  EXPECT_EQ(calls.Calls()[0].text, "");
  for (std::size_t n = 1; n <= 3; ++n) {
    t->Send("B\r\n");
    ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
    ASSERT_TRUE(calls.RunLoopUntil(n + 1, 5s)) << n;
    EXPECT_EQ(calls.Calls()[n].code, ClsData::NoError) << n;
    EXPECT_EQ(calls.Calls()[n].text, "@0" + std::to_string(n) + "O\r\n");
  }
  EXPECT_TRUE(out.WaitForDebug("without CR LF", 1s));
  EXPECT_EQ(boxes.Count(), 0U);
  t->Close();
}

// Dropping stale bytes must not hide a close: the next command still sees it at once.
TEST_F(OverlongLine, CloseBehindStaleBytesStillShowsAtTheNextCommand) {
  FakeController controller;
  const CallbackRecorder calls;
  auto t = tessaran_test::OpenTransport(controller.port());
  ASSERT_TRUE(controller.WaitForConnections(1, 5s));
  controller.Write("@00O4F\r\n");
  controller.CloseConnection();
  std::this_thread::sleep_for(200ms);
  t->Send("A\r\n");
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(boxes.WaitForBoxes(1, 2s));
  EXPECT_EQ(boxes.Boxes()[0].caption, "서버 연결 오류");
  ASSERT_TRUE(calls.WaitFor(1, 2s));
  EXPECT_EQ(calls.Calls()[0].text, "");
}

}  // namespace
