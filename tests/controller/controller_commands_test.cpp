// Every command kind of every series through Controller against the simulator: the frame on the
// wire is the one ClsData builds, the outcome is the simulator's answer, read-back is typed,
// and usage errors never reach the wire.

#include <gtest/gtest.h>
#include <tessaran/tessaran.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "simulator/server.h"

namespace {

using Tessaran::ClsData;
using Tessaran::Controller;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;
namespace Sim = Tessaran::Simulator;

// What only the library may do is out of a host's reach: taking an ID on a bus would make the
// next controller with that ID fail, and an engine's loop is no host's business.
template <class Bus>
concept TakesIds = requires(Bus& bus) {
  // The expression is never run: a concept only asks whether it would compile for a caller outside
  // the class, so a private Join and a missing one both count as out of reach.
  bus.Join(5);
}
|| requires(Bus& bus) {
  // Either call alone satisfies the concept, so its negation below holds only while both Join and
  // Leave stay out of reach.
  bus.Leave(5);
};
template <class Bus>
concept ShowsSession = requires(const Bus& bus) {
  bus.session();
};
template <class Engine>
concept ShowsCore = requires(const Engine& engine) {
  engine.core();
};
// These are checked at compile time, so making one of the calls public stops the build instead of
// failing a test.
static_assert(!TakesIds<Tessaran::ControllerBus> && !ShowsSession<Tessaran::ControllerBus>);
static_assert(!ShowsCore<Tessaran::ControllerEngine>);

// One row of the parameter table. SetUp gives series, protocol and unit to the simulator and to
// the controller alike, so both ends speak the same dialect; checksum goes to the controller's
// options only.
struct Wiring {
  // Becomes the suffix of the test name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  ClsData::PowerType series;
  bool eia485;
  bool checksum;
  ClsData::UnitChoice unit;
};

// Not a full cross product, but each of the four pairings of EIA-485 and checksum occurs at least
// once, and PFBR runs in both units because its level range depends on the unit.
constexpr Wiring kSetups[] = {
    {"PD3", ClsData::PowerSeriesPD3, false, true, ClsData::_10bit},
    {"PSB3_bare", ClsData::PowerSeriesPSB3, false, false, ClsData::_10bit},
    {"PSCC_485", ClsData::PowerSeriesPSCC, true, true, ClsData::_10bit},
    {"PFBR_10bit", ClsData::PowerSeriesPFBR, false, true, ClsData::_10bit},
    {"PFBR_8bit_485", ClsData::PowerSeriesPFBR, true, false, ClsData::_8bit},
};

// Every test gets its own simulator and a controller already connected to it, so levels, power
// states and counters never carry over from one test to the next.
class Commands : public ::testing::TestWithParam<Wiring> {
 protected:
  void SetUp() override {
    const Wiring& s = GetParam();
    Sim::Options so;
    // Port 0 lets the system pick a free port; the real number is read back from the server below,
    // so the server has to exist before the controller's options are complete.
    so.port = 0;
    so.controller.series = s.series;
    so.controller.eia485 = s.eia485;
    // Has to match options_.id below, which ClassicFrame also puts into the frame it expects.
    so.controller.id = 7;
    so.controller.unit = s.unit;
    // Knob, version and status differ from one another, so a query that returned the wrong one
    // would show. 512 lies above 255 on purpose: the 8-bit row has to see it capped.
    so.controller.knob = 512;
    so.controller.version = 123;
    so.controller.status = 42;
    server_ = std::make_unique<Sim::Server>(so);
    options_.port = server_->port();
    options_.series = s.series;
    options_.protocol = s.eia485 ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp;
    options_.id = 7;
    options_.checksum = s.checksum;
    options_.unit = s.unit;
    controller_ = std::make_unique<Controller>(options_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
    // unconnected controller.
    ASSERT_TRUE(controller_->Connect()) << "connect";
  }

  // PFBR rows take another path through most tests: they accept channel 1 only, have value
  // queries, and refuse light modes and power for all channels.
  bool Pfbr() const { return GetParam().series == ClsData::PowerSeriesPFBR; }

  // The frame ClsData builds for `setting` under this controller's options.
  std::string ClassicFrame(const ClsData::CmdSetting& setting) const {
    // A fresh encoder on each call, so no setting from an earlier frame can leak into the expected
    // one.
    ClsData d;
    d.setPowerSeries(options_.series);
    d.setProtcol(options_.protocol);
    d.setIdSetting(options_.id);
    d.setSumCheckEnable(options_.checksum);
    d.setUnit(options_.unit);
    d.setMode(setting.mode);
    d.setChannel(setting.channel);
    // Dimmer and power are handed to both the plain setter and the one ending in 3, so this helper
    // need not choose between them by series.
    d.setDimmer(setting.dimmer);
    d.setDimmer3(setting.dimmer);
    d.setLightMode3(setting.lightMode);
    d.setPowerOnOff(setting.powerOnOff);
    d.setPowerOnOff3(setting.powerOnOff);
    // The comment is only an output the encoder asks for; the tests compare the frame alone.
    std::string frame, comment;
    d.MakeSendCommand(frame, comment);
    return frame;
  }

  ControllerOptions options_;
  // Declared before controller_ and so destroyed after it: the controller goes away while its peer
  // still exists.
  std::unique_ptr<Sim::Server> server_;
  std::unique_ptr<Controller> controller_;
};

TEST_P(Commands, LevelPowerAndLightModeReachTheControllerAndReadBack) {
  // Channel 3 rather than 1 where the series allows it, so that a channel number that is off by
  // one would show.
  const int channel = Pfbr() ? 1 : 3;
  // 1000 needs more than 8 bits and so exercises the 10-bit range; 200 fits the 0 to 255 range of
  // the other rows.
  const int level = Pfbr() && options_.unit == ClsData::_10bit ? 1000 : 200;
  const Outcome set = controller_->SetLevel(channel, level);
  ASSERT_TRUE(set) << set.error.message() << " reply " << set.reply;
  // One write means the first frame was answered and no retry was needed.
  EXPECT_EQ(set.writes, 1);
  EXPECT_EQ(set.decision, "○");
  EXPECT_EQ(set.comment, "OK");
  ClsData::CmdSetting s;
  s.mode = ClsData::ModeDimmer;
  // Controller counts channels from 1, CmdSetting and the simulator's state from 0: channel 3 is
  // index 2 here and in the checks below.
  s.channel = channel - 1;
  s.dimmer = level;
  EXPECT_EQ(set.frame, ClassicFrame(s));
  EXPECT_FALSE(set.commandComment.empty());
  EXPECT_EQ(server_->state().channels[channel - 1].level, level);

  ASSERT_TRUE(controller_->SetPower(channel, true));
  EXPECT_TRUE(server_->state().channels[channel - 1].on);
  // PFBR ends here, since it refuses both SetLightMode and SetPowerAll as unsupported.
  if (Pfbr()) return;

  ASSERT_TRUE(controller_->SetLightMode(channel, ClsData::_600us));
  // Reads back in one answer what the three calls above set, so it depends on all of them: level
  // 200, power on and the 600us light mode.
  const auto status = controller_->Status(channel);
  ASSERT_TRUE(status) << status.outcome.error.message() << " " << status.outcome.reply;
  EXPECT_EQ(*status.value, (Tessaran::ChannelStatus{level, ClsData::_600us, true}));
  EXPECT_EQ(status.outcome.decision, "○");

  // The channel was switched on above, so the loop can only pass if this command really changed
  // something.
  ASSERT_TRUE(controller_->SetPowerAll(false));
  for (const auto& c : server_->state().channels) EXPECT_FALSE(c.on);
}

TEST_P(Commands, ControllerWideCommandsAndQueries) {
  if (Pfbr()) {
    // Each query is paired with the value SetUp planted in the simulator; std::function gives the
    // three calls one type so that a single loop can check them.
    const std::vector<std::pair<std::function<Tessaran::Result<int>()>, int>> queries = {
        // An 8-bit controller reports its knob at most as 255.
        {[&] { return controller_->KnobValue(); }, options_.unit == ClsData::_8bit ? 255 : 512},
        {[&] { return controller_->Version(); }, 123},
        {[&] { return controller_->StatusWord(); }, 42},
    };
    for (const auto& [call, expected] : queries) {
      const auto r = call();
      ASSERT_TRUE(r) << r.outcome.error.message() << " reply " << r.outcome.reply;
      EXPECT_EQ(*r.value, expected) << r.outcome.frame;
    }
    // 77 is valid in both units, so one value serves the 10-bit and the 8-bit row.
    ASSERT_TRUE(controller_->SetLevel(1, 77));
    const auto commanded = controller_->CommandValue();
    ASSERT_TRUE(commanded) << commanded.outcome.reply;
    EXPECT_EQ(*commanded.value, 77);
    return;
  }
  const auto over = controller_->CheckOverCurrent();
  ASSERT_TRUE(over) << over.outcome.error.message() << " " << over.outcome.reply;
  EXPECT_EQ(*over.value, Tessaran::OverCurrent::Normal);
  // Gives channel 2 a level other than 0 first; otherwise the 0 expected after the initialisation
  // would prove nothing.
  ASSERT_TRUE(controller_->SetLevel(2, 9));
  const Outcome init = controller_->InitAllChannels();
  ASSERT_TRUE(init) << init.error.message();
  EXPECT_EQ(server_->state().channels[1].level, 0);
}

TEST_P(Commands, NetworkSettingsReachTheController) {
  ASSERT_TRUE(controller_->SetIpAddress("10.1.2.3"));
  ASSERT_TRUE(controller_->SetSubnetMask("255.255.0.0"));
  ASSERT_TRUE(controller_->SetDefaultGateway("10.1.0.1"));
  // The new address and receive port do not disturb the open connection: the calls that follow
  // have to succeed on the same controller without another Connect.
  ASSERT_TRUE(controller_->SetReceivePort(40123));
  ASSERT_TRUE(controller_->SetReturnAddress("10.1.2.200"));
  const Outcome last = controller_->SetReturnPort(30123);
  ASSERT_TRUE(last) << last.error.message() << " " << last.reply;
  // A copy taken at this moment, which is why it is fetched again after SetNetwork.
  auto net = server_->state().network;
  EXPECT_EQ(net.ipAddress, "010.001.002.003");
  EXPECT_EQ(net.subnetMask, "255.255.000.000");
  EXPECT_EQ(net.defaultGateway, "010.001.000.001");
  EXPECT_EQ(net.receivePort, 40123);
  EXPECT_EQ(net.returnAddress, "010.001.002.200");
  EXPECT_EQ(net.returnPort, 30123);

  // Address, mask, gateway and receive port in one command. The values checked below differ from
  // those set singly, so a leftover could not pass for a new one.
  const Outcome four =
      controller_->SetNetwork({"192.168.5.6", "255.255.255.0", "192.168.5.1", 40002});
  ASSERT_TRUE(four) << four.error.message() << " " << four.reply;
  net = server_->state().network;
  EXPECT_EQ(net.ipAddress, "192.168.005.006");
  EXPECT_EQ(net.defaultGateway, "192.168.005.001");
  EXPECT_EQ(net.receivePort, 40002);
}

TEST_P(Commands, ExecuteSendsWhatTheClassicEncoderBuilds) {
  ClsData::CmdSetting s;
  s.mode = ClsData::ModePowerOnOff;
  // Execute takes the raw setting, whose channel counts from 0, so this switches the first
  // channel.
  s.channel = 0;
  s.powerOnOff = ClsData::TypeOn;
  const Outcome out = controller_->Execute(s);
  ASSERT_TRUE(out) << out.error.message();
  EXPECT_EQ(out.frame, ClassicFrame(s));
  EXPECT_TRUE(server_->state().channels[0].on);
}

// Usage errors: reported before anything is written.
TEST_P(Commands, UsageErrorsNeverReachTheWire) {
  // Compared with the count after the loop, so the test does not rely on Connect leaving the
  // counter at zero.
  const uint64_t before = server_->counters().commandsReceived;
  // The highest level the row accepts; the case one above it therefore sends 1024 on 10-bit PFBR
  // and 256 elsewhere.
  const int maxLevel = Pfbr() && options_.unit == ClsData::_10bit ? 1023 : 255;
  struct Case {
    const char* what;
    std::function<Outcome()> call;
    Errc expected;
  };
  // The list runs for every row, so where the series differ a case picks its call, label and
  // expected code together. Change all three choices alike, or a row will expect the other series'
  // error.
  const std::vector<Case> cases = {
      {"channel 0", [&] { return controller_->SetLevel(0, 1); }, Errc::InvalidChannel},
      {"channel 9", [&] { return controller_->SetLevel(9, 1); }, Errc::InvalidChannel},
      {"level -1", [&] { return controller_->SetLevel(1, -1); }, Errc::InvalidLevel},
      {"level max+1", [&] { return controller_->SetLevel(1, maxLevel + 1); }, Errc::InvalidLevel},
      {"bad address", [&] { return controller_->SetIpAddress("10.1.2"); }, Errc::InvalidAddress},
      {"bad port", [&] { return controller_->SetReturnPort(70000); }, Errc::InvalidPort},
      {Pfbr() ? "power all on PFBR" : "light mode -1",
       [&] {
         return Pfbr() ? controller_->SetPowerAll(true)
                       : controller_->SetLightMode(1, static_cast<ClsData::LightType>(-1));
       },
       Pfbr() ? Errc::Unsupported : Errc::InvalidLightMode},
      {"channel 9 power", [&] { return controller_->SetPower(9, true); }, Errc::InvalidChannel},
      {Pfbr() ? "light mode on PFBR" : "status query on PD3",
       [&] {
         // A query returns a typed result; only its outcome is taken, to fit the table's common
         // call type.
         return Pfbr() ? controller_->SetLightMode(1, ClsData::_4ms)
                       : controller_->KnobValue().outcome;
       },
       Errc::Unsupported},
      {Pfbr() ? "channel 2 on PFBR" : "light mode 11",
       [&] {
         // Channel 2 is an ordinary channel on the other series, where this slot tries a light
         // mode beyond the range instead.
         return Pfbr() ? controller_->SetLevel(2, 1)
                       : controller_->SetLightMode(1, static_cast<ClsData::LightType>(11));
       },
       Pfbr() ? Errc::InvalidChannel : Errc::InvalidLightMode},
  };
  for (const auto& c : cases) {
    const Outcome out = c.call();
    EXPECT_FALSE(out) << c.what;
    EXPECT_EQ(out.error, c.expected) << c.what << ": " << out.error.message();
    // An empty frame and zero writes show the call ended before encoding; the simulator's counter
    // after the loop confirms it from the other end.
    EXPECT_TRUE(out.frame.empty()) << c.what;
    EXPECT_EQ(out.writes, 0) << c.what;
  }
  EXPECT_EQ(server_->counters().commandsReceived, before);
}

INSTANTIATE_TEST_SUITE_P(Series, Commands, ::testing::ValuesIn(kSetups),
                         [](const auto& info) { return std::string(info.param.name); });

// A network setting a controller could not be reached with again never goes out; the outcome
// says which value is wrong and why. The boundaries go out as they are.
TEST(ControllerNetworkCheck, MalformedSettingsAreRefusedBeforeAnythingIsSent) {
  Sim::Options so;
  so.port = 0;
  Sim::Server server(so);
  ControllerOptions o;
  o.port = server.port();
  Controller c(o);
  ASSERT_TRUE(c.Connect());
  struct Case {
    const char* what;
    std::function<Outcome()> call;
    Errc expected;
    const char* problem;
  };
  // The wording separates two kinds of bad part: 999 is a readable number that is too large, while
  // '-1', ' 10' and '0010' are not accepted as numbers at all. '0010' fails for its four digits
  // although its value, 10, would be in range.
  const std::vector<Case> cases = {
      {"part above 255", [&] { return c.SetIpAddress("999.1.1.1"); }, Errc::InvalidAddress,
       "IP address '999.1.1.1' has a part 999 above 255"},
      {"five parts", [&] { return c.SetSubnetMask("1.2.3.4.5"); }, Errc::InvalidAddress,
       "subnet mask '1.2.3.4.5' has 5 parts, not 4 numbers joined by dots"},
      {"three parts", [&] { return c.SetReturnAddress("10.1.2"); }, Errc::InvalidAddress,
       "return address '10.1.2' has 3 parts, not 4 numbers joined by dots"},
      {"a sign", [&] { return c.SetDefaultGateway("-1.2.3.4"); }, Errc::InvalidAddress,
       "default gateway '-1.2.3.4' has a part '-1' that is not 0 to 255"},
      {"a blank", [&] { return c.SetIpAddress("7.8.9. 10"); }, Errc::InvalidAddress,
       "IP address '7.8.9. 10' has a part ' 10' that is not 0 to 255"},
      {"four digits", [&] { return c.SetIpAddress("0010.1.1.1"); }, Errc::InvalidAddress,
       "IP address '0010.1.1.1' has a part '0010' that is not 0 to 255"},
      {"receive port 0", [&] { return c.SetReceivePort(0); }, Errc::InvalidPort,
       "receive port 0 is outside 1 to 65535"},
      {"negative port", [&] { return c.SetReceivePort(-1); }, Errc::InvalidPort,
       "receive port -1 is outside 1 to 65535"},
      {"return port 70000", [&] { return c.SetReturnPort(70000); }, Errc::InvalidPort,
       "return port 70000 is outside 1 to 65535"},
      {"port text", [&] { return c.SetNetworkValue(ClsData::ReturnPort, "4001x"); },
       Errc::InvalidPort, "return port '4001x' is not a decimal number"},
      {"port beyond 32 bits",
       [&] { return c.SetNetworkValue(ClsData::ReceivePort, "99999999999"); }, Errc::InvalidPort,
       "receive port 99999999999 is outside 1 to 65535"},
      {"four-line port",
       [&] {
         return c.SetNetwork({"10.0.0.2", "255.0.0.0", "10.0.0.1", 0});
       },
       Errc::InvalidPort, "receive port 0 is outside 1 to 65535"},
      {"four-line mask",
       [&] {
         // One bad value among four refuses the whole command: nothing is sent for the three good
         // ones either.
         return c.SetNetwork({"10.0.0.2", "255.0.0", "10.0.0.1", 40001});
       },
       Errc::InvalidAddress, "subnet mask '255.0.0' has 3 parts, not 4 numbers joined by dots"},
      {"future form", [&] { return c.SetIpAddressAsync("256.0.0.1").get(); }, Errc::InvalidAddress,
       "IP address '256.0.0.1' has a part 256 above 255"},
  };
  for (const auto& k : cases) {
    const Outcome out = k.call();
    EXPECT_EQ(out.error, k.expected) << k.what << ": " << out.error.message();
    EXPECT_EQ(out.problem, k.problem) << k.what;
    EXPECT_TRUE(out.frame.empty()) << k.what;
  }
  // The server is new and only Connect has succeeded, so an absolute zero is right here.
  EXPECT_EQ(server.counters().commandsReceived, 0U);

  ASSERT_TRUE(c.SetIpAddress("255.255.255.255"));
  // Up to three digits with leading zeros are accepted, and the short parts are padded on the way
  // out, giving 000.010.000.001.
  ASSERT_TRUE(c.SetReturnAddress("000.010.0.1"));
  ASSERT_TRUE(c.SetReceivePort(1));
  // The completion form hands over its outcome through this promise; waiting on it also keeps the
  // captured reference valid until the call has ended.
  std::promise<Outcome> last;
  c.SetReturnPortAsync(65535, [&last](Outcome out) { last.set_value(std::move(out)); });
  ASSERT_TRUE(last.get_future().get());
  const auto net = server.state().network;
  EXPECT_EQ(net.ipAddress, "255.255.255.255");
  EXPECT_EQ(net.returnAddress, "000.010.000.001");
  EXPECT_EQ(net.receivePort, 1);
  EXPECT_EQ(net.returnPort, 65535);
}

TEST(ControllerOptionsCheck, BadOptionsRefuseEveryCallNamingTheOption) {
  struct Case {
    const char* what;
    // Changes default options just enough for one problem, so the message can only come from that
    // option.
    std::function<void(ControllerOptions&)> spoil;
    const char* problem;
  };
  // Some texts rest on the defaults: halving the default reconnectDelayMin of 100 ms gives the 50
  // ms named in the back-off case.
  const std::vector<Case> cases = {
      {"host name", [](ControllerOptions& o) { o.host = "controller"; },  // never looked up
       "host 'controller' is neither a numeric IPv4 or IPv6 address nor localhost"},
      {"port 70000", [](ControllerOptions& o) { o.port = 70000; },
       "port 70000 is outside 1 to 65535"},
      {"port 0", [](ControllerOptions& o) { o.port = 0; }, "port 0 is outside 1 to 65535"},
      {"id 100", [](ControllerOptions& o) { o.id = 100; }, "id 100 is outside 0 to 99"},
      {"no writes", [](ControllerOptions& o) { o.writesPerCommand = 0; },
       "writesPerCommand 0 is outside 1 to 10"},
      {"zero reply timeout", [](ControllerOptions& o) { o.replyTimeout = {}; },
       "replyTimeout must be longer than 0, not 0"},
      {"UDP", [](ControllerOptions& o) { o.protocol = ClsData::ProtcolUdpIp; },
       "protocol 1 is neither ClsData::ProtcolTcpIp nor ClsData::ProtcolEia485"},
      {"PFBR unit 2",
       [](ControllerOptions& o) {
         o.series = ClsData::PowerSeriesPFBR;
         o.unit = static_cast<ClsData::UnitChoice>(2);
       },
       "unit 2 is neither ClsData::_8bit nor ClsData::_10bit"},
      {"back-off bound",
       [](ControllerOptions& o) { o.reconnectDelayMax = o.reconnectDelayMin / 2; },
       "reconnectDelayMax 50 ms is shorter than reconnectDelayMin 100 ms"},
      {"no probes", [](ControllerOptions& o) { o.keepalive.probes = 0; },
       "keepalive.probes must be at least 1, not 0"},
      {"serial rate",
       [](ControllerOptions& o) {
         o.serial.device = "/dev/null";
         o.serial.baud = 1234;
       },
       "serial.baud 1234 is no standard rate"},
      {"serial stop bits",
       [](ControllerOptions& o) {
         o.serial.device = "/dev/null";
         o.serial.stopBits = 3;
       },
       "serial.stopBits 3 is neither 1 nor 2"},
  };
  // The defaults have to pass first, or the cases below would not show that the spoiled option is
  // to blame.
  EXPECT_EQ(Tessaran::OptionsProblem(ControllerOptions{}), "");
  for (const auto& c : cases) {
    ControllerOptions o;
    c.spoil(o);
    // The same text has to come from the free check, from Connect and from a command. Constructing
    // a controller with bad options does not fail; each call reports them.
    EXPECT_EQ(Tessaran::OptionsProblem(o), c.problem) << c.what;
    Controller controller(o);
    const Outcome connect = controller.Connect();
    EXPECT_EQ(connect.error, Errc::InvalidOptions) << c.what;
    EXPECT_EQ(connect.problem, c.problem) << c.what;
    // Never connected, yet the answer is InvalidOptions and not NotConnected: the options are
    // judged first.
    const Outcome set = controller.SetLevel(1, 1);
    EXPECT_EQ(set.error, Errc::InvalidOptions) << c.what;
    EXPECT_EQ(set.problem, c.problem) << c.what;
  }
  // A bus checks the options of its link as well.
  ControllerOptions line;
  line.port = 70000;
  Tessaran::ControllerBus bus(line);
  const Outcome connect = bus.Connect();
  EXPECT_EQ(connect.error, Errc::InvalidOptions);
  EXPECT_EQ(connect.problem, "port 70000 is outside 1 to 65535");
}

TEST(ControllerErrors, EveryCodeHasAnEnglishMessageInTheTessaranCategory) {
  const std::error_code refused = Errc::ControllerRefused;
  EXPECT_STREQ(refused.category().name(), "tessaran");
  EXPECT_EQ(refused.message(), "the controller refused the command");
  EXPECT_EQ(Tessaran::MakeErrorCode(ClsData::InvalidRcvChecksum), Errc::InvalidRcvChecksum);
  // NoError has to become an error code that tests false, the usual sign of success.
  EXPECT_FALSE(Tessaran::MakeErrorCode(ClsData::NoError));
  // Plain numbers with gaps between the groups, so a newly added code is covered only once it is
  // entered here.
  for (int code : {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  100, 101, 120, 121, 122, 123,
                   124, 125, 126, 127, 128, 129, 130, 140, 141, 142, 143, 144, 145, 146, 147}) {
    const std::string text = std::error_code(code, Tessaran::ErrorCategory()).message();
    EXPECT_NE(text, "unknown tessaran error") << code;
  }
}

}  // namespace
