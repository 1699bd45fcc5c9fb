/*
 * Pins down the state ClsData starts with, what Init() restores, the numeric values of its
 * enumerators and the reset of its two small records. Construction and Init() do not give the same
 * state: the power states of channels 2 to 8 are off after the first and on after the second. The
 * last test reads and writes one object from two threads at once.
 */
#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>

namespace {

using Tessaran::ClsData;

TEST(ClsData, ConstructionStoresDefaults) {
  // Const, so the test compiles only while each getter it calls is a const member.
  const ClsData d;
  EXPECT_EQ(d.powerSeries(), ClsData::PowerSeriesPD3);
  EXPECT_TRUE(d.sumCheckEnable());
  EXPECT_EQ(d.protcol(), ClsData::ProtcolTcpIp);
  EXPECT_EQ(d.idSetting(), 0);
  EXPECT_EQ(d.ipAddress(), "192.168.0.16");
  EXPECT_EQ(d.terminalIp(), "192.168.0.2");
  EXPECT_EQ(d.portNo(), 40001);
  EXPECT_EQ(d.comPort(), 1);
  EXPECT_EQ(d.ipAddressSet(), "192.168.0.2");
  EXPECT_EQ(d.subNetMask(), "255.255.255.0");
  EXPECT_EQ(d.defaultGateway(), "192.168.0.1");
  EXPECT_EQ(d.receivePortNo(), 40001);
  EXPECT_EQ(d.returnIpAddress(), "192.168.0.16");
  EXPECT_EQ(d.returnPortNo(), 30001);
  EXPECT_EQ(d.mode(), ClsData::ModeDimmer);
  EXPECT_EQ(d.channel(), ClsData::Ch1);
  EXPECT_EQ(d.dimmer(), 0);
  EXPECT_EQ(d.lightMode(), ClsData::Always);
  EXPECT_EQ(d.powerOnOff(), ClsData::TypeOn);
  EXPECT_EQ(d.interval(), 1000);
  EXPECT_EQ(d.dataActiveLine(), 1);
  EXPECT_EQ(d.dataActiveSet(), ClsData::TypeOverWrite);
  EXPECT_FALSE(d.countUnlimited());
  EXPECT_EQ(d.countSelect(), 1);
  EXPECT_FALSE(d.sessionKeepOpen());
  // Not stored by construction: zero values of their types.
  EXPECT_EQ(d.communicationSetting(), ClsData::IpAddress);
  EXPECT_EQ(d.unit(), ClsData::_10bit);
  EXPECT_EQ(d.commandmodeselectindex(), 0);
  // An optional without a value, which differs from a path that was set to an empty string.
  EXPECT_FALSE(d.csvFilePath().has_value());
  EXPECT_EQ(d.ManagementMainDisplay(), ClsData::Rectangle{});
  EXPECT_EQ(d.powerOnOff2(), ClsData::TypeOff);
  EXPECT_EQ(d.powerOnOff8(), ClsData::TypeOff);
}

// Fields are first moved off their defaults, so an expected default below can only come from
// Init(), and an expected new value shows that Init() left the field alone.
TEST(ClsData, InitResetsChannelsButKeepsHostOnlyValues) {
  ClsData d;
  d.setPowerSeries(ClsData::PowerSeriesPFBR);
  d.setSumCheckEnable(false);
  d.setIpAddressSet("10.0.0.9");
  d.setDimmer(200);
  d.setDimmer8(77);
  d.setLightMode5(4);
  d.setPowerOnOff(ClsData::TypeOff);
  d.setUnit(ClsData::_8bit);
  d.setCsvFilePath("/tmp/list.csv");
  d.setCommunicationSetting(ClsData::ReturnPort);
  d.setCommandmodeselectindex(3);
  d.setMultiCommandDisplay({1, 2, 3, 4});
  d.Init();
  EXPECT_EQ(d.powerSeries(), ClsData::PowerSeriesPD3);
  EXPECT_TRUE(d.sumCheckEnable());
  EXPECT_EQ(d.ipAddressSet(), "192.168.0.2");
  EXPECT_EQ(d.dimmer(), 0);
  EXPECT_EQ(d.dimmer8(), 0);
  EXPECT_EQ(d.lightMode5(), 0);
  EXPECT_EQ(d.powerOnOff(), ClsData::TypeOn);
  // Nothing above sets these seven, and construction leaves channels 2 and 8 off, so On here is
  // Init()'s work. The list deduces one pointer type, so the getters must share one signature.
  for (auto get :
       {&ClsData::powerOnOff2, &ClsData::powerOnOff3, &ClsData::powerOnOff4, &ClsData::powerOnOff5,
        &ClsData::powerOnOff6, &ClsData::powerOnOff7, &ClsData::powerOnOff8}) {
    // The inner parentheses are required because a call binds tighter than .* does.
    EXPECT_EQ((d.*get)(), ClsData::TypeOn);
  }
  EXPECT_EQ(d.unit(), ClsData::_8bit);
  EXPECT_EQ(d.csvFilePath(), std::optional<std::string>("/tmp/list.csv"));
  EXPECT_EQ(d.communicationSetting(), ClsData::ReturnPort);
  EXPECT_EQ(d.commandmodeselectindex(), 3);
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(d.MultiCommandDisplay(), (ClsData::Rectangle{1, 2, 3, 4}));
}

// The values are the wire protocol's, so they are fixed at compile time.
static_assert(std::is_same_v<std::underlying_type_t<ClsData::ErrorCode>, int32_t>);
// A renumbered enumerator stops the build here instead of changing what goes over the wire.
static_assert(ClsData::TypeOn == 1 && ClsData::TypeOff == 0);
static_assert(ClsData::ModeType::ModeErrorReset == 10 && ClsData::ModeStatusCheck == 9);
static_assert(ClsData::ChAll == 8 && ClsData::_40ms == 10 && ClsData::_8bit == 1);
static_assert(ClsData::InvalidSndCommand == 10 && ClsData::Timeout == 8);
static_assert(ClsData::IpSubnetGateWay == 6 && ClsData::DefaultGatWay == 3);
static_assert(ClsData::ProtcolEia485 == 2 && ClsData::TypeInsert == 1);

// A fresh CmdSetting has its power state off, yet initSetting() turns it on, so the two ways to a
// blank record are not interchangeable.
TEST(ClsData, RecordsInitialiseAsDocumented) {
  ClsData::CmdSetting cmd;
  EXPECT_EQ(cmd.powerOnOff, ClsData::TypeOff);
  cmd.mode = 4;
  cmd.dimmer = 9;
  cmd.initSetting();
  EXPECT_EQ(cmd, (ClsData::CmdSetting{0, 0, 0, 0, ClsData::TypeOn}));

  ClsData::SessionSetting line;
  line.sndcommand = "@00F10077";
  line.interval = 5;
  line.initSetting();
  EXPECT_EQ(line.lineno, 1);
  EXPECT_EQ(line.protcol, ClsData::ProtcolTcpIp);
  EXPECT_EQ(line.sndcommand, "");
  EXPECT_EQ(line.interval, 0);
}

// The reply check reads the current command on the receive thread while the host writes it.
// Readers on other threads see only values that were written, never a torn one (and the
// thread sanitizer sees no race).
TEST(ClsData, NumberPropertiesMayBeReadWhileWritten) {
  ClsData d;
  std::atomic<bool> stop{false};
  std::atomic<int> strange{0};
  // The reader may run before the first write, so the starting values must lie within the ranges
  // too. Each property is judged by itself; the three reads may come from different rounds of the
  // writer.
  std::thread reader([&] {
    while (!stop.load()) {
      const int dimmer = d.dimmer();
      const int channel = d.channel();
      const int mode = d.mode();
      if (dimmer < 0 || dimmer > 255 || channel < 0 || channel > 7 || mode < 0 || mode > 2) {
        ++strange;
      }
      // Gives up the time slice so that the writer gets on even with a single core.
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 20000; ++i) {
    d.setDimmer(i % 256);
    d.setChannel(i % 8);
    d.setMode(i % 3);
  }
  // The flag must be set before join(), or the reader would loop for ever. Reading the count after
  // join() includes the reader's last pass.
  stop = true;
  reader.join();
  EXPECT_EQ(strange.load(), 0);
  // 19999 is 78 times 256 plus 31, so the last level written is 31.
  EXPECT_EQ(d.dimmer(), 19999 % 256);
}

}  // namespace
