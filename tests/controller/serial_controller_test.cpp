// Controller on serial lines, over pseudo-terminals: every command through the serial link, a
// bus of three IDs driven from three threads (on a pseudo-terminal and on one TCP connection),
// a line that goes silent, replies split at every position, a line that hangs up, and the
// device errors that keep anything from being sent.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tessaran/tessaran.h>

#include "simulator/pty_server.h"
#include "simulator/server.h"
#include "support/controller_events.h"
#include "support/oracle.h"
#include "support/pty_line.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::Controller;
using Tessaran::ControllerBus;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;
using Tessaran::Simulator::PtyOptions;
using Tessaran::Simulator::PtyServer;
using Tessaran::Testing::PtyLine;
using Tessaran::Testing::PtyPair;
using tessaran_test::Line;
using tessaran_test::Sum;

ControllerOptions OnLine(const std::string& device) {
  ControllerOptions o;
  o.serial.device = device;
  o.reconnect = false;
  o.replyTimeout = 500ms;
  return o;
}

// One command of the table: what it does to a controller and how its outcome must look.
struct Step {
  const char* name;
  std::function<Outcome(Controller&)> run;
};

TEST(SerialController, EveryPd3CommandOverASerialLine) {
  PtyServer server(PtyOptions{});
  Controller c(OnLine(server.path()));
  ASSERT_TRUE(c.Connect()) << c.Connect().error.message();
  const Step steps[] = {
      {"level", [](Controller& k) { return k.SetLevel(2, 123); }},
      {"light", [](Controller& k) { return k.SetLightMode(2, ClsData::_200us); }},
      {"power", [](Controller& k) { return k.SetPower(2, true); }},
      {"power all", [](Controller& k) { return k.SetPowerAll(true); }},
      {"status", [](Controller& k) { return k.Status(2).outcome; }},
      {"over-current", [](Controller& k) { return k.CheckOverCurrent().outcome; }},
      {"init", [](Controller& k) { return k.InitAllChannels(); }},
      {"receive port", [](Controller& k) { return k.SetReceivePort(40002); }},
      {"return address", [](Controller& k) { return k.SetReturnAddress("192.168.0.20"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Outcome out = step.run(c);
    EXPECT_TRUE(out.accepted) << out.error.message() << " reply " << out.reply;
    EXPECT_EQ(out.writes, 1);
  }
  const auto status = c.Status(2);
  ASSERT_TRUE(status) << status.outcome.error.message();
  EXPECT_EQ(status.value->level, 0);  // initialised after the level was set
  ASSERT_TRUE(c.SetLevel(3, 77));
  const auto three = c.Status(3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three.value->level, 77);
  EXPECT_EQ(server.state(0).channels[2].level, 77);
  EXPECT_EQ(server.state(0).network.receivePort, 40002);
}

TEST(SerialController, EveryPfbrQueryOverASerialLine) {
  PtyOptions sim;
  sim.controller.series = ClsData::PowerSeriesPFBR;
  sim.controller.knob = 512;
  sim.controller.version = 123;
  sim.controller.status = 42;
  PtyServer server(sim);
  ControllerOptions o = OnLine(server.path());
  o.series = ClsData::PowerSeriesPFBR;
  Controller c(o);
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.SetLevel(1, 1000));
  const auto knob = c.KnobValue();
  const auto command = c.CommandValue();
  const auto version = c.Version();
  const auto word = c.StatusWord();
  ASSERT_TRUE(knob && command && version && word);
  EXPECT_EQ(*knob.value, 512);
  EXPECT_EQ(*command.value, 1000);
  EXPECT_EQ(*version.value, 123);
  EXPECT_EQ(*word.value, 42);
}

// Three controllers, each driven by a thread of its own, on one line; every outcome must be the
// one its own controller gave, and each controller must end at its thread's last level.
void DriveBusFromThreads(const std::shared_ptr<ControllerBus>& bus,
                         const std::function<int(int id, int channel)>& levelOf) {
  const int ids[] = {1, 2, 5};
  std::vector<std::unique_ptr<Controller>> controllers;
  for (const int id : ids) {
    ControllerOptions o;
    o.protocol = ClsData::ProtcolEia485;
    o.id = id;
    controllers.push_back(std::make_unique<Controller>(o, bus));
  }
  ASSERT_TRUE(controllers[0]->Connect());
  std::vector<std::thread> threads;
  std::vector<int> failures(3, 0);
  for (std::size_t i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02d", ids[i]);
      for (int round = 0; round < 20; ++round) {
        const Outcome out = controllers[i]->SetLevel(1 + round % 8, ids[i] * 10 + round);
        // The EIA-485 pair of an accepted reply stands right after "@00O".
        if (!out.accepted || out.reply.substr(4, 2) != pair) ++failures[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, (std::vector<int>{0, 0, 0}));
  for (std::size_t i = 0; i < 3; ++i) {
    for (int ch = 1; ch <= 8; ++ch) {
      const auto status = controllers[i]->Status(ch);
      ASSERT_TRUE(status) << status.outcome.error.message();
      EXPECT_EQ(status.value->level, levelOf(ids[i], ch)) << "id " << ids[i] << " ch " << ch;
    }
  }
}

// The last of rounds 0 to 19 that went to channel `ch` (round % 8 == ch - 1).
int LastLevel(int id, int ch) {
  int last = 0;
  for (int round = 0; round < 20; ++round) {
    if (round % 8 == ch - 1) last = id * 10 + round;
  }
  return last;
}

TEST(SerialBus, ThreeIdsFromThreeThreadsOnAPseudoTerminal) {
  PtyOptions sim;
  sim.ids = {1, 2, 5};
  PtyServer server(sim);
  auto bus = std::make_shared<ControllerBus>(OnLine(server.path()));
  DriveBusFromThreads(bus, LastLevel);
  EXPECT_EQ(server.state(5).channels[3].level, LastLevel(5, 4));
}

TEST(SerialBus, ThreeIdsFromThreeThreadsOnOneTcpConnection) {
  Tessaran::Simulator::Options sim;
  sim.port = 0;
  sim.ids = {1, 2, 5};
  Tessaran::Simulator::Server server(sim);
  ControllerOptions link;
  link.port = server.port();
  link.reconnect = false;
  auto bus = std::make_shared<ControllerBus>(link);
  DriveBusFromThreads(bus, LastLevel);
  EXPECT_EQ(server.counters().connectionsAccepted, 1U);
}

// One observer for the whole bus: each event names the link, and the ID of the controller whose
// command it is about; the link's own events name no ID.
TEST(SerialBus, EventsNameTheirLinkAndTheirController) {
  Tessaran::Simulator::Options sim;
  sim.port = 0;
  sim.ids = {1, 2};
  Tessaran::Simulator::Server server(sim);
  auto log = std::make_shared<tessaran_test::EventLog>();
  ControllerOptions link;
  link.port = server.port();
  link.observer = log;
  auto bus = std::make_shared<ControllerBus>(link);
  ControllerOptions o;
  o.protocol = ClsData::ProtcolEia485;
  o.id = 1;
  Controller one(o, bus);
  o.id = 2;
  Controller two(o, bus);
  ASSERT_TRUE(bus->Connect());
  ASSERT_TRUE(one.SetLevel(1, 11));
  ASSERT_TRUE(two.SetLevel(1, 22));
  const std::string address = "tcp://127.0.0.1:" + std::to_string(server.port());
  std::vector<std::pair<Tessaran::ControllerEventKind, int>> seen;
  for (const auto& e : log->Events()) {
    EXPECT_EQ(e.controller, address);
    seen.emplace_back(e.kind, e.id);
  }
  using Kind = Tessaran::ControllerEventKind;
  const std::vector<std::pair<Kind, int>> expected = {
      {Kind::Connected, -1}, {Kind::Written, 1}, {Kind::Reply, 1},
      {Kind::Written, 2},    {Kind::Reply, 2},
  };
  EXPECT_EQ(seen, expected);
}

TEST(SerialBus, RefusesControllersThatCannotShareIt) {
  PtyOptions sim;
  sim.ids = {1};
  PtyServer server(sim);
  auto bus = std::make_shared<ControllerBus>(OnLine(server.path()));
  ControllerOptions one;
  one.protocol = ClsData::ProtcolEia485;
  one.id = 1;
  Controller first(one, bus);
  Controller twin(one, bus);
  ControllerOptions plain;  // TCP/IP frames carry no ID
  Controller noId(plain, bus);
  ControllerOptions pfbr = one;
  pfbr.id = 7;
  pfbr.series = ClsData::PowerSeriesPFBR;
  Controller pfbrOnBus(pfbr, bus);
  ASSERT_TRUE(first.Connect());
  for (Controller* c : {&twin, &noId, &pfbrOnBus}) {
    const Outcome out = c->SetLevel(1, 10);
    EXPECT_EQ(out.error, Errc::BusMismatch);
    EXPECT_TRUE(out.frame.empty());
  }
  EXPECT_TRUE(first.SetLevel(1, 10));
  // The bus stays open for the others when one controller says Disconnect.
  EXPECT_TRUE(twin.Disconnect());
  EXPECT_TRUE(first.SetLevel(1, 20));
  EXPECT_TRUE(bus->Disconnect());
  EXPECT_EQ(first.SetLevel(1, 30).error, Errc::NotConnected);
}

// Destroying one controller of a bus ends its own commands, in flight or queued, and leaves the
// others' alone.
TEST(SerialBus, DestroyingOneControllerCancelsOnlyItsCommands) {
  PtyOptions sim;
  sim.ids = {1};  // ID 3 never answers
  PtyServer server(sim);
  ControllerOptions line = OnLine(server.path());
  line.replyTimeout = 200ms;
  line.writesPerCommand = 2;
  auto bus = std::make_shared<ControllerBus>(line);
  ASSERT_TRUE(bus->Connect());
  ControllerOptions one;
  one.protocol = ClsData::ProtcolEia485;
  one.id = 1;
  ControllerOptions three = one;
  three.id = 3;
  Controller first(one, bus);
  std::future<Outcome> answered;
  std::vector<std::future<Outcome>> queuedSilent;
  std::vector<std::future<Outcome>> queuedFirst;
  {
    Controller silent(three, bus);
    // Queued behind a command of the first, so that the silent one's first command is taken
    // from the middle of the queue.
    answered = first.SetLevelAsync(1, 9);
    for (int i = 0; i < 3; ++i) {
      queuedSilent.push_back(silent.SetLevelAsync(1, 20 + i));
      queuedFirst.push_back(first.SetLevelAsync(1, 10 + i));
    }
    EXPECT_TRUE(answered.get().accepted);
    std::this_thread::sleep_for(50ms);  // the silent one's first command is in flight now
  }
  for (auto& f : queuedSilent) EXPECT_EQ(f.get().error, Errc::Cancelled);
  for (auto& f : queuedFirst) EXPECT_TRUE(f.get().accepted);
  EXPECT_EQ(server.state(1).channels[0].level, 12);
  // The ID is free again for a new controller.
  Controller again(three, bus);
  EXPECT_EQ(again.SetLevel(1, 5).error, Errc::Timeout);
}

// A controller played by the test on the master side of a pseudo-terminal.
class FarEnd {
 public:
  FarEnd() : line_(PtyLine::Borrow(pty_.master.get())) {}
  const std::string& path() const { return pty_.path; }
  PtyLine& line() { return line_; }
  void Hangup() {
    pty_.master.reset();
    pty_.slave.reset();
  }

 private:
  PtyPair pty_;
  PtyLine line_;
};

TEST(SerialController, SilentLineTimesOutAfterEveryWrite) {
  FarEnd far;
  ControllerOptions o = OnLine(far.path());
  o.replyTimeout = 100ms;
  o.writesPerCommand = 3;
  Controller c(o);
  ASSERT_TRUE(c.Connect());
  const Outcome out = c.SetLevel(1, 100);
  EXPECT_EQ(out.error, Errc::Timeout);
  EXPECT_EQ(out.writes, 3);
  EXPECT_EQ(far.line().ReadFor(50ms), out.frame + out.frame + out.frame);
  EXPECT_EQ(out.frame, Line("@00F100"));
}

TEST(SerialController, ReplySplitAtEveryPositionIsOneReply) {
  FarEnd far;
  Controller c(OnLine(far.path()));
  ASSERT_TRUE(c.Connect());
  const std::string reply = Line("@00O");
  for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    auto pending = c.SetLevelAsync(1, 100);
    ASSERT_EQ(far.line().ReadLine(), Line("@00F100"));
    far.line().Send(reply.substr(0, cut));
    std::this_thread::sleep_for(2ms);  // gives the link a chance to read the first piece alone
    far.line().Send(reply.substr(cut));
    const Outcome out = pending.get();
    EXPECT_TRUE(out.accepted) << out.error.message();
    EXPECT_EQ(out.reply, "@00O" + Sum("@00O"));
  }
}

TEST(SerialController, LineThatHangsUpEndsTheCommandAndTheConnection) {
  FarEnd far;
  Controller c(OnLine(far.path()));
  ASSERT_TRUE(c.Connect());
  auto pending = c.SetLevelAsync(1, 100);
  ASSERT_TRUE(far.line().ReadLine());
  far.Hangup();
  const Outcome out = pending.get();
  EXPECT_EQ(out.error, Errc::LineHungUp) << out.error.message();
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(c.SetLevel(1, 100).error, Errc::NotConnected);
}

TEST(SerialController, DeviceErrorsSendNothing) {
  FarEnd far;
  struct Case {
    std::string device;
    bool rs485;
    Errc error;
  };
  const Case cases[] = {
      {"/dev/tessaran-no-such-line", false, Errc::NoSuchDevice},
      {"/dev/null", false, Errc::LinkError},  // no terminal at all
      {far.path(), true, Errc::Rs485Refused},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.device);
    ControllerOptions o = OnLine(k.device);
    o.serial.rs485 = k.rs485;
    Controller c(o);
    const Outcome connect = c.Connect();
    EXPECT_EQ(connect.error, k.error) << connect.error.message();
    EXPECT_FALSE(connect.error.message().empty());
    const Outcome set = c.SetLevel(1, 100);
    EXPECT_EQ(set.error, Errc::NotConnected);
    EXPECT_TRUE(set.frame.empty());
  }
  EXPECT_EQ(far.line().ReadFor(50ms), "");
}

TEST(SerialController, AddressStringReachesTheSerialLine) {
  PtyOptions sim;
  sim.ids = {7};
  PtyServer server(sim);
  const auto parsed = Tessaran::ParseAddress("serial:" + server.path() + "?baud=19200#7");
  ASSERT_TRUE(parsed) << parsed.problem;
  ControllerOptions o;
  o.reconnect = false;
  Tessaran::ApplyAddress(*parsed.address, o);
  EXPECT_EQ(o.protocol, ClsData::ProtcolEia485);
  EXPECT_EQ(o.id, 7);
  EXPECT_EQ(o.serial.baud, 19200U);
  Controller c(o);
  ASSERT_TRUE(c.Connect());
  const Outcome out = c.SetLevel(1, 5);
  EXPECT_TRUE(out.accepted) << out.error.message();
  EXPECT_EQ(out.frame, Line("@00F00507"));
}

}  // namespace
