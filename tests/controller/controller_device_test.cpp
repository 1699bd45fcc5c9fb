// A controller, or a whole bus, moved to another serial device without being rebuilt, and a
// controller that follows a simulator's stable link across a hang-up by itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tessaran/tessaran.h>

#include "simulator/pty_server.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
using Tessaran::ControllerBus;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Simulator::PtyOptions;
using Tessaran::Simulator::PtyServer;

// One write per command makes a dead line show after a single 300 ms wait instead of several, and
// the short reconnect delays keep the tests quick.
ControllerOptions OnLine(const std::string& device) {
  ControllerOptions o;
  o.serial.device = device;
  o.replyTimeout = 300ms;
  o.writesPerCommand = 1;
  o.reconnectDelayMin = 20ms;
  o.reconnectDelayMax = 80ms;
  return o;
}

PtyOptions Bus(const std::vector<int>& ids) {
  PtyOptions o;
  o.ids = ids;
  return o;
}

TEST(ControllerDevice, MovesToTheNewDeviceOfARestartedLine) {
  // Held in an optional so that the test can destroy this simulator, and with it the line, at a
  // chosen moment.
  std::optional<PtyServer> before(std::in_place, PtyOptions{});
  ControllerOptions options = OnLine(before->path());
  // With reconnecting off, only SetDevice can bring the link back, so the success below is its
  // doing.
  options.reconnect = false;
  Controller controller(options);
  ASSERT_TRUE(controller.Connect().accepted);
  ASSERT_TRUE(controller.SetLevel(1, 10).accepted);
  PtyServer after(PtyOptions{});  // opened while the first still holds its device: a new path
  before.reset();
  EXPECT_FALSE(controller.SetLevel(1, 20).accepted) << "the old line is gone";
  const Tessaran::Outcome moved = controller.SetDevice(after.path());
  EXPECT_TRUE(moved.accepted) << moved.error.message();
  // SetDevice opens the new line itself; no Connect is called after it.
  EXPECT_TRUE(controller.connected());
  EXPECT_TRUE(controller.SetLevel(1, 30).accepted);
  EXPECT_EQ(after.state(0).channels[0].level, 30);
}

TEST(ControllerDevice, ABusMovesWithEveryControllerOnIt) {
  std::optional<PtyServer> before(std::in_place, Bus({1, 2}));
  ControllerOptions line = OnLine(before->path());
  line.reconnect = false;
  auto bus = std::make_shared<ControllerBus>(line);
  ControllerOptions own = line;
  own.protocol = Tessaran::ClsData::ProtcolEia485;
  own.id = 1;
  // Both controllers share the bus's one link and differ only in their ID, so moving the bus has
  // to carry both along.
  Controller one(own, bus);
  own.id = 2;
  Controller two(own, bus);
  ASSERT_TRUE(bus->Connect().accepted);
  // Has to be created before the first is released, so that the two lines cannot share a path.
  PtyServer after(Bus({1, 2}));
  before.reset();
  ASSERT_TRUE(bus->SetDevice(after.path()).accepted);
  EXPECT_TRUE(one.SetLevel(1, 11).accepted);
  EXPECT_TRUE(two.SetLevel(1, 22).accepted);
  EXPECT_EQ(after.state(1).channels[0].level, 11);
  EXPECT_EQ(after.state(2).channels[0].level, 22);
  // Moved through one of its controllers, the bus moves again.
  PtyServer third(Bus({1, 2}));
  // Moving through controller two also moves controller one, as the next command shows on the
  // third line.
  ASSERT_TRUE(two.SetDevice(third.path()).accepted);
  EXPECT_TRUE(one.SetLevel(1, 33).accepted);
  EXPECT_EQ(third.state(1).channels[0].level, 33);
}

TEST(ControllerDevice, OnlyASerialLineMovesToADevice) {
  // Default options name no serial device, so this controller is a TCP one.
  Controller tcp{ControllerOptions{}};
  EXPECT_EQ(tcp.SetDevice("/dev/pts/0").error, Errc::InvalidOptions);
  PtyServer line(PtyOptions{});
  Controller serial(OnLine(line.path()));
  EXPECT_EQ(serial.SetDevice("").error, Errc::InvalidOptions);
  // A path that does not exist is a failure to open, reported apart from the empty path above,
  // which is a bad option.
  EXPECT_EQ(serial.SetDeviceAsync("/dev/tessaran-no-such-line").get().error, Errc::NoSuchDevice);
}

// Reconnecting opens the link's path again, which by then leads to the new device.
TEST(ControllerDevice, ReconnectingThroughTheSimulatorsLinkFindsTheNewLine) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/tessaran-link-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  PtyOptions sim;
  // The second command triggers the hang-up, which is why the first below succeeds and the next
  // one fails.
  sim.faults.closeAfter = 2;
  sim.link = std::string(dir) + "/controller";
  {
    // Server and controller live in an inner block so that they are gone before rmdir, which
    // removes only an empty directory.
    PtyServer server(sim);
    Controller controller(OnLine(sim.link));
    ASSERT_TRUE(controller.Connect().accepted);
    EXPECT_TRUE(controller.SetLevel(1, 1).accepted);
    EXPECT_FALSE(controller.SetLevel(1, 2).accepted) << "this one hangs the line up";
    bool back = false;
    // Up to 50 tries with 100 ms between them give the 5 s named below; commands fail until the
    // controller has reopened the link by itself.
    for (int i = 0; i < 50 && !back; ++i) {
      back = controller.SetLevel(1, 3).accepted;
      if (!back) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(back) << "no command accepted on the new line within 5 s";
    EXPECT_EQ(server.state(0).channels[0].level, 3);
    EXPECT_EQ(server.counters().hangUps, 1U);
  }
  ::rmdir(dir);
}

}  // namespace
