// ClsSerialCom over pseudo-terminals: the classic contract and timeline on a serial line.
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "simulator/pty_server.h"
#include "support/oracle.h"
#include "support/pty_line.h"
#include "support/recorders.h"

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using Tessaran::ClsData;
using Tessaran::ClsSerialCom;
using Tessaran::MessageLoop;
using Tessaran::Testing::PtyLine;
using Tessaran::Testing::PtyPair;
using tessaran_test::CallbackRecorder;
using tessaran_test::Clock;
using tessaran_test::Line;
using tessaran_test::RecordingMessageBox;
using tessaran_test::RecordingOutput;
using tessaran_test::Since;

const std::string kCommand = "@00F10077\r\n";

// These members outlive the locals of each test body, so a transport is destroyed while the
// recorder its callback writes to still exists.
class SerialTransport : public ::testing::Test {
 protected:
  RecordingMessageBox boxes;
  RecordingOutput out;
  CallbackRecorder calls;
};

TEST_F(SerialTransport, CommandsAndRepliesOverTheSimulatedLine) {
  Tessaran::Simulator::PtyOptions sim;
  sim.ids = {1, 5};
  Tessaran::Simulator::PtyServer server(sim);
  ClsSerialCom com(server.path(), 9600);
  EXPECT_EQ(com.Ip_Id, server.path());
  ASSERT_TRUE(com.Open());
  // The last two digits pick the controller: "@02F20005" sets channel index 2 of controller 5 to
  // 200, which is what the state checks after the loop read back.
  const std::string frames[][2] = {{Line("@00F10001"), Line("@00O01")},
                                   {Line("@02F20005"), Line("@02O05")},
                                   {Line("@00M05"), Line("@00OF000,S00,L005")}};
  // The recorder is never reset between frames, so the count to wait for grows by one with each
  // exchange.
  std::size_t n = 0;
  for (const auto& [frame, reply] : frames) {
    com.Send(frame);
    ASSERT_TRUE(com.ReceiveStart(calls.Callback()));
    ASSERT_TRUE(calls.RunLoopUntil(++n, 5s));
    EXPECT_EQ(calls.Calls().back().code, ClsData::NoError);
    EXPECT_EQ(calls.Calls().back().text, reply);
  }
  EXPECT_EQ(server.state(5).channels[2].level, 200);
  EXPECT_EQ(server.state(1).channels[0].level, 100);
  com.Close();
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(SerialTransport, SilentLineFollowsTheRetryTimeline) {
  PtyPair pty;
  // The descriptor stays owned by pty; far only reads and writes through it, so it is usable only
  // while pty.master is open.
  PtyLine far = PtyLine::Borrow(pty.master.get());
  ClsSerialCom com(pty.path, 19200);
  ASSERT_TRUE(com.Open());
  const auto start = Clock::now();
  com.Send(kCommand);
  ASSERT_TRUE(com.ReceiveStart(calls.Callback()));
  // The retry ticks run on this thread's message loop; blocking here without running it would
  // leave only the read timeout to end the receive.
  ASSERT_TRUE(calls.RunLoopUntil(1, 10s));
  const Ms took = Since(start);
  // Both bounds matter: ending earlier would mean a lost retry tick, and ending near four seconds
  // would mean the read timeout got there first.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 3950ms) << "the tick at the limit, not the read timeout, must end it";
  EXPECT_EQ(calls.Calls()[0].code, ClsData::Timeout);
  EXPECT_EQ(calls.Calls()[0].text, "");
  // Three copies are the first write plus two retries; the tick that ends the receive writes no
  // further command.
  EXPECT_EQ(far.ReadFor(50ms), kCommand + kCommand + kCommand);
  const auto console = out.Console();
  ASSERT_EQ(console.size(), 12U);
  EXPECT_EQ(console[0], kCommand + "\n");
  EXPECT_EQ(console[11], "재시도 횟수:03\n");
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(SerialTransport, ReplySplitAtEveryPositionComesWhole) {
  PtyPair pty;
  PtyLine far = PtyLine::Borrow(pty.master.get());
  ClsSerialCom com(pty.path, 9600);
  ASSERT_TRUE(com.Open());
  const std::string reply = Line("@00O");
  // Both end positions are included: cut 0 sends an empty first piece and cut size() an empty
  // second one, so the reply also arrives in a single write.
  for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    com.Send(kCommand);
    ASSERT_TRUE(com.ReceiveStart(calls.Callback()));
    // Taking the command off the line each round keeps it from being read as the next round's
    // command.
    ASSERT_EQ(far.ReadLine(), kCommand);
    far.Send(reply.substr(0, cut));
    std::this_thread::sleep_for(2ms);  // gives the receive a chance to read the first piece alone
    far.Send(reply.substr(cut));
    // Callbacks accumulate over the rounds, so cut 0 waits for the first and cut 3 for the fourth.
    ASSERT_TRUE(calls.RunLoopUntil(cut + 1, 5s));
    EXPECT_EQ(calls.Calls().back().code, ClsData::NoError);
    EXPECT_EQ(calls.Calls().back().text, reply);
  }
}

TEST_F(SerialTransport, FarEndClosedIsThePeerClosing) {
  PtyPair pty;
  PtyLine far = PtyLine::Borrow(pty.master.get());
  ClsSerialCom com(pty.path, 9600);
  ASSERT_TRUE(com.Open());
  com.Send(kCommand);
  ASSERT_TRUE(com.ReceiveStart(calls.Callback()));
  ASSERT_EQ(far.ReadLine(), kCommand);
  pty.master.reset();
  pty.slave.reset();
  // No loop runs here, so no retry tick can end the receive; the callback has to come from the
  // receive thread.
  ASSERT_TRUE(calls.WaitFor(1, 5s));
  EXPECT_EQ(calls.Calls()[0].code, ClsData::Timeout);
  EXPECT_EQ(calls.Calls()[0].text, "");
  // The code and empty text match those of a silent line; the box is what tells a closed line from
  // a timeout.
  ASSERT_EQ(boxes.Count(), 1U);
  EXPECT_EQ(boxes.Boxes()[0].caption, "서버 연결 오류");
  // The line is gone: nothing more can be sent or received on it.
  com.Send(kCommand);
  EXPECT_FALSE(com.ReceiveStart(calls.Callback()));
}

TEST_F(SerialTransport, UnusableDeviceFailsOpenAndSendsNothing) {
  PtyPair pty;
  PtyLine far = PtyLine::Borrow(pty.master.get());
  Tessaran::SerialLineOptions rs485;
  rs485.device = pty.path;
  rs485.rs485 = true;
  Tessaran::SerialLineOptions badRate;
  badRate.device = pty.path;
  badRate.baud = 12345;
  struct Case {
    Tessaran::SerialLineOptions line;
    const char* debug;  // why, in the debug output
  };
  // Each device gets one step further before failing: a missing path cannot be opened, /dev/null
  // opens but is no terminal, and the pseudo-terminal refuses first RS-485 mode, then the odd
  // rate.
  const Case cases[] = {{{"/dev/tessaran-no-such-line"}, "open: "},
                        {{"/dev/null"}, "TIOCEXCL: "},
                        {rs485, "TIOCSRS485: "},
                        {badRate, "line settings: "}};
  std::size_t expectedBoxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.device + " " + c.debug);
    ClsSerialCom com(c.line);
    EXPECT_FALSE(com.Open());
    EXPECT_EQ(boxes.Count(), ++expectedBoxes);
    EXPECT_EQ(boxes.Boxes().back().caption, "연결 오류");
    EXPECT_TRUE(out.WaitForDebug(std::string("Open ") + c.line.device + ": " + c.debug, 1s));
    com.Send(kCommand);
    EXPECT_FALSE(com.ReceiveStart(calls.Callback()));
    EXPECT_FALSE(com.Open()) << "a transport opens once";
    // Counts the box of the repeated Open, so the first case ends at 2 and the second case's first
    // Open must bring 3.
    ++expectedBoxes;
  }
  // The last two cases use this pty, so their Send calls had a real line to reach and still wrote
  // nothing.
  EXPECT_EQ(far.ReadFor(50ms), "");
  EXPECT_EQ(calls.Count(), 0U);
}

}  // namespace
