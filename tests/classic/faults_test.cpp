// Network faults against the transport, the session and the simulator: a connection reset or
// closed in the middle of a reply, replies byte by byte, a flood without CR LF, connects that
// fail, a peer that stops reading, and many connect cycles. Each must end every receive exactly
// once, keep memory bounded and leave no descriptor or thread behind.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "simulator/server.h"
#include "support/fake_controller.h"
#include "support/flood_peer.h"
#include "support/line_client.h"
#include "support/open_transport.h"
#include "support/process_resources.h"
#include "support/recorders.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::ManagementMain;
using Tessaran::MessageLoop;
using tessaran_test::Chunk;
using tessaran_test::Clock;
using tessaran_test::FakeController;
using tessaran_test::Fd;
using tessaran_test::FloodPeer;
using tessaran_test::kCommand;
using tessaran_test::LoopbackListener;
using tessaran_test::PortOf;
using tessaran_test::Since;
using tessaran_test::Then;
// The simulator's acceptance of a PD3 command on channel 1: "@00O" and its byte sum 0xEF.
const std::string kAccepted = "@00OEF\r\n";
const std::string kPeerClosedText = "서버가 세션을 끊었습니다. 다시 실행하십시오.";

// Accepts nothing and reads nothing: connects complete in the kernel, whose small receive
// buffer then fills with whatever the client writes.
class SilentPeer {
 public:
  SilentPeer() : listen_(LoopbackListener(1024, 4)), port_(PortOf(listen_)) {}
  uint16_t port() const { return port_; }

 private:
  Fd listen_;
  uint16_t port_;
};

Tessaran::Simulator::Options SimulatorOn127() {
  Tessaran::Simulator::Options options;
  options.port = 0;
  return options;
}

class Faults : public tessaran_test::TransportTest {
 protected:
  tessaran_test::CallbackRecorder calls;
};

// --- A reply cut short ---

struct CutReply {
  const char* name;
  std::vector<Chunk> chunks;
  std::string caption;
  std::string text;
};

void PrintTo(const CutReply& c, std::ostream* os) {
  *os << c.name;
}

class CutShort : public Faults, public testing::WithParamInterface<CutReply> {};

TEST_P(CutShort, EndsTheReceiveOnceAsTimeoutAfterOneBox) {
  const auto chunks = GetParam().chunks;
  FakeController controller([chunks](const std::string&, std::size_t) { return chunks; });
  auto t = Connect(controller.port());
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.RunLoopUntil(1, 5s));
  const auto c = calls.Calls();
  EXPECT_EQ(c[0].code, ClsData::Timeout) << "a part of a reply is no reply";
  EXPECT_EQ(c[0].text, "");
  EXPECT_NE(c[0].thread, std::this_thread::get_id());
  const auto b = boxes.Boxes();
  ASSERT_EQ(b.size(), 1U);
  EXPECT_EQ(b[0].caption, GetParam().caption);
  EXPECT_EQ(b[0].text, GetParam().text);
  // Ended once: no late callback, and no retry goes out after the end.
  MessageLoop::RunFor(1500ms);
  EXPECT_EQ(calls.Count(), 1U);
  EXPECT_EQ(controller.Lines().size(), 1U);
  t.reset();
  EXPECT_EQ(calls.Count(), 1U);
}

const std::string kReset = std::strerror(ECONNRESET);

INSTANTIATE_TEST_SUITE_P(
    Faults, CutShort,
    testing::Values(
        CutReply{"reset_before_the_reply", {{"", 0ms, Then::Reset}}, "오류", kReset},
        CutReply{"reset_in_the_middle", {{"@00O"}, {"", 200ms, Then::Reset}}, "오류", kReset},
        CutReply{
            "reset_between_cr_and_lf", {{"@00O4F\r"}, {"", 200ms, Then::Reset}}, "오류", kReset},
        CutReply{"close_in_the_middle",
                 {{"@00O"}, {"", 200ms, Then::Close}},
                 "서버 연결 오류",
                 kPeerClosedText},
        CutReply{"close_between_cr_and_lf",
                 {{"@00O4F\r"}, {"", 200ms, Then::Close}},
                 "서버 연결 오류",
                 kPeerClosedText},
        CutReply{"close_inside_a_character",
                 {{"@00O\xEC\x95"}, {"", 200ms, Then::Close}},
                 "서버 연결 오류",
                 kPeerClosedText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, AfterAResetTheTransportAndTheSessionSendNothingMore) {
  FakeController controller([](const std::string&, std::size_t) {
    return std::vector<Chunk>{{"@00O"}, {"", 200ms, Then::Reset}};
  });
  auto t = Connect(controller.port());
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.RunLoopUntil(1, 5s));
  t->Send(kCommand);
  EXPECT_FALSE(t->ReceiveStart(calls.Callback())) << "a reset connection is not connected";

  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", controller.port()));
  ASSERT_TRUE(session.SetValue(0, 100));
  ASSERT_TRUE(boxes.WaitForBoxes(2, 5s));
  MessageLoop::RunFor(300ms);
  EXPECT_FALSE(session.SetValue(0, 100));
  EXPECT_TRUE(session.DisConnect());
  EXPECT_EQ(controller.Lines().size(), 2U) << "one command per connection";
  EXPECT_EQ(calls.Count(), 1U);
}

// --- Replies byte by byte ---

TEST_F(Faults, ReplyByteByByteComesWholeOnce) {
  const std::string reply = "@00O\xEC\x95\x88\r\n";  // a three-byte character before CR LF
  std::vector<Chunk> bytes;
  for (const char c : reply) bytes.push_back({std::string(1, c), 30ms});
  FakeController controller([bytes](const std::string&, std::size_t) { return bytes; });
  auto t = Connect(controller.port());
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.RunLoopUntil(1, 5s));
  EXPECT_EQ(calls.Calls()[0].code, ClsData::NoError);
  EXPECT_EQ(calls.Calls()[0].text, "@00O안\r\n");
  MessageLoop::RunFor(1200ms);
  EXPECT_EQ(calls.Count(), 1U);
  EXPECT_EQ(boxes.Count(), 0U);
}

TEST_F(Faults, SimulatorRepliesByteByByteToTheTransportAndTheSession) {
  auto options = SimulatorOn127();
  options.faults.splitPieces = 64;  // more pieces than bytes: one byte each
  options.faults.splitPause = 25ms;
  Tessaran::Simulator::Server server(options);
  auto t = Connect(server.port());
  t->Send(kCommand);
  ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
  ASSERT_TRUE(calls.RunLoopUntil(1, 5s));
  EXPECT_EQ(calls.Calls()[0].code, ClsData::NoError);
  EXPECT_EQ(calls.Calls()[0].text, kAccepted);

  ManagementMain session;
  ASSERT_TRUE(session.Connect("127.0.0.1", server.port()));
  ASSERT_TRUE(session.SetValue(0, 100));
  EXPECT_TRUE(MessageLoop::RunUntil(
      [&] {
        const auto console = out.Console();
        return std::count(console.begin(), console.end(), kAccepted + "\n") == 2;
      },
      5s));
  EXPECT_EQ(server.state().channels[0].level, 100);
  EXPECT_EQ(boxes.Count(), 0U);
}

// --- A flood without CR LF ---

// The first receive ends by its bound; the line never ends, so the next ones drop what they
// read of it and end by their retries. Memory stays bounded and no flood reaches a callback.
TEST_F(Faults, FloodWithoutLineEndKeepsMemoryBoundedAndNeverReachesACallback) {
  FloodPeer flood;
  auto t = Connect(flood.port());
  const bool peakReset = tessaran_test::ResetPeakResident();
  const std::size_t before = peakReset ? tessaran_test::ResidentKiB() : 0;
  constexpr std::size_t kRounds = 3;
  for (std::size_t n = 1; n <= kRounds; ++n) {
    const auto start = Clock::now();
    t->Send(kCommand);
    ASSERT_TRUE(t->ReceiveStart(calls.Callback()));
    ASSERT_TRUE(calls.RunLoopUntil(n, 10s));
    EXPECT_EQ(calls.Calls().back().code, ClsData::Timeout);
    EXPECT_EQ(calls.Calls().back().text, "");
    if (n == 1) {
      EXPECT_LT(Since(start), 900ms) << "the first receive ends by its bound";
    }
  }
  EXPECT_TRUE(out.WaitForDebug("without CR LF", 1s));
  EXPECT_GE(flood.Written(), kRounds * 4096);
  EXPECT_EQ(boxes.Count(), 0U);
  if (peakReset) {
    EXPECT_LT(tessaran_test::PeakResidentKiB() - before, 64U * 1024)
        << "resident memory grew with the flood";
  }
  t->Close();
  EXPECT_EQ(calls.Count(), kRounds);
}

// --- Connects that fail ---

TEST_F(Faults, RefusedAndUnansweredConnectsLeaveNothingBehind) {
  tessaran_test::RefusingPort refusing;
  tessaran_test::UnresponsiveListener unanswering;
  ASSERT_TRUE(unanswering.full()) << "could not fill the listener's backlog";
  ManagementMain().Connect("127.0.0.1", refusing.port());  // the first connect's one-offs
  const auto baseline = tessaran_test::BaselineResources();
  {
    ManagementMain kept;
    for (int i = 0; i < 20; ++i) {
      EXPECT_FALSE(kept.Connect("127.0.0.1", refusing.port()));
      ManagementMain fresh;
      EXPECT_FALSE(fresh.Connect("127.0.0.1", refusing.port()));
      EXPECT_FALSE(fresh.SetValue(0, 1));
    }
    const auto start = Clock::now();
    EXPECT_FALSE(kept.Connect("127.0.0.1", unanswering.port()));
    EXPECT_GE(Clock::now() - start, 2900ms);
    EXPECT_FALSE(kept.SetValue(0, 1));
  }
  EXPECT_EQ(tessaran_test::WaitForResources(baseline, 5s), baseline);
  EXPECT_EQ(boxes.Count(), 1U + 41U);
  for (const auto& b : boxes.Boxes()) EXPECT_EQ(b.caption, "연결 오류");
}

// --- A peer that stops reading ---

TEST_F(Faults, PeerThatStopsReadingMakesSetValueThrowAtTheSendTimeout) {
  SilentPeer peer;
  const auto baseline = tessaran_test::BaselineResources();
  {
    ManagementMain session;
    ASSERT_TRUE(session.Connect("127.0.0.1", peer.port()));
    std::size_t written = 0;
    Clock::duration took{};
    int error = 0;
    for (; written < 500'000 && error == 0; ++written) {
      const auto start = Clock::now();
      try {
        ASSERT_TRUE(session.SetValue(static_cast<int32_t>(written % 8), 100));
      } catch (const std::system_error& e) {
        took = Clock::now() - start;
        error = e.code().value();
      }
    }
    ASSERT_EQ(error, ETIMEDOUT) << "after " << written << " commands";
    // The send buffer must not soak up a stalled controller's commands by the megabyte.
    EXPECT_LT(written, 20'000U) << "commands written before the send timeout could trip";
    EXPECT_GE(took, 95ms) << "the write gave up before its send timeout";
    EXPECT_LT(took, 5s);
    // The connection has ended; nothing more is written or thrown.
    EXPECT_FALSE(session.SetValue(0, 1));
    EXPECT_TRUE(session.DisConnect());
  }
  EXPECT_EQ(tessaran_test::WaitForResources(baseline, 5s), baseline);
  EXPECT_EQ(boxes.Count(), 0U);
}

// --- Many connects ---

TEST_F(Faults, FiveHundredConnectCyclesLeaveNoDescriptorOrThreadBehind) {
  Tessaran::Simulator::Server server(SimulatorOn127());
  const auto cycle = [&](ManagementMain& session, int i) {
    ASSERT_TRUE(session.Connect("127.0.0.1", server.port()));
    const uint64_t replied = server.counters().repliesSent;
    ASSERT_TRUE(session.SetValue(i % 8, i % 256));
    // Every third cycle lets the reply come in; the others end it in DisConnect.
    if (i % 3 == 0) {
      ASSERT_TRUE(server.WaitFor([&](const auto& k) { return k.repliesSent > replied; }, 5s));
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(session.DisConnect());
  };
  const auto serverIdle = [&] {
    return server.WaitFor([](const auto& k) { return k.connectionsOpen == 0; }, 5s);
  };
  {
    ManagementMain warmUp;
    cycle(warmUp, 0);
  }
  // The simulator runs in this process: its side of a connection counts too.
  ASSERT_TRUE(serverIdle());
  const auto baseline = tessaran_test::BaselineResources();
  {
    ManagementMain kept;
    for (int i = 0; i < 500; ++i) {
      if (i % 2 == 0) {
        cycle(kept, i);
      } else {
        ManagementMain fresh;
        cycle(fresh, i);
      }
      if (HasFatalFailure()) return;
      if (i % 50 == 0) {
        EXPECT_LE(tessaran_test::CountResources().fds, baseline.fds + 8) << "cycle " << i;
      }
    }
  }
  // The last connection may still wait in the backlog when its session has already gone.
  EXPECT_TRUE(server.WaitFor(
      [](const auto& k) { return k.connectionsAccepted == 501U && k.connectionsOpen == 0; }, 5s))
      << server.counters().connectionsAccepted << " accepted";
  EXPECT_EQ(tessaran_test::WaitForResources(baseline, 5s), baseline);
  EXPECT_EQ(boxes.Count(), 0U);
}

// --- The simulator's side ---

TEST_F(Faults, SimulatorSurvivesResetsClosesAndFloodsAndKeepsServing) {
  auto options = SimulatorOn127();
  options.faults.splitPieces = 4;
  options.faults.splitPause = 30ms;
  Tessaran::Simulator::Server server(options);
  Tessaran::Testing::LineClient steady(server.port());
  steady.Send("@00F100\r\n");
  ASSERT_EQ(steady.ReadLine(), kAccepted);

  // Clients that go while their reply is still being written, half with a reset.
  for (int i = 0; i < 40; ++i) {
    Tessaran::Testing::LineClient leaving(server.port());
    leaving.Send("@00M\r\n");
    std::this_thread::sleep_for(5ms);
    if (i % 2 == 0) leaving.Reset();
  }
  server.SetFaults({});
  const bool peakReset = tessaran_test::ResetPeakResident();
  const std::size_t before = peakReset ? tessaran_test::ResidentKiB() : 0;
  {
    Tessaran::Testing::LineClient flooding(server.port());
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 256; ++i) flooding.Send(block);  // 16 MiB
    flooding.Send("\r\n@00F100\r\n");
    // One refusal for the overlong line ("@00N01" and its byte sum 0x14F), then the command.
    EXPECT_EQ(flooding.ReadLine(), "@00N014F\r\n");
    EXPECT_EQ(flooding.ReadLine(), kAccepted);
  }
  if (peakReset) {
    EXPECT_LT(tessaran_test::PeakResidentKiB() - before, 32U * 1024)
        << "the simulator kept the flood";
  }
  steady.Send("@00F100\r\n");
  EXPECT_EQ(steady.ReadLine(), kAccepted);
  EXPECT_TRUE(server.WaitFor([](const auto& k) { return k.connectionsOpen == 1; }, 5s));
}

}  // namespace
