// Address strings: every form read back, and every malformed part named.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tessaran/controller/address.h"

namespace {

using Tessaran::Address;
using Tessaran::FlowControl;
using Tessaran::Parity;
using Tessaran::ParseAddress;

// Feeds strings to ParseAddress and checks both outcomes: a good string yields an address whose
// fields are compared one by one, a bad one yields no address and a problem text that names the
// faulty part. Good addresses also go back through ToString, which must return the text in its
// normal form, with default serial options left out. The tests share no state, and each table row
// stands alone. The result is tested for success before its address is read, since a failed parse
// holds none.
TEST(Address, ReadsTcpAddresses) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    int id;  // -1: none
  };
  // The rows include both ends of each range: ports 1 and 65535, IDs 0 and 99. Brackets around an
  // IPv6 host are not part of the host field, but ToString must put them back, or the colons of
  // the host would run into the port.
  const Case cases[] = {{"tcp://192.168.0.2:40001", "192.168.0.2", 40001, -1},
                        {"tcp://localhost:1", "localhost", 1, -1},
                        {"tcp://gw:4001#5", "gw", 4001, 5},
                        {"tcp://[::1]:65535#0", "::1", 65535, 0},
                        {"tcp://[fe80::1%eth0]:4001#99", "fe80::1%eth0", 4001, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseAddress(c.text);
    // Must be fatal: the lines below dereference the address, which a failed parse leaves empty.
    ASSERT_TRUE(parsed) << parsed.problem;
    EXPECT_EQ(parsed.address->kind, Address::Kind::Tcp);
    EXPECT_EQ(parsed.address->host, c.host);
    EXPECT_EQ(parsed.address->port, c.port);
    // -1 lies outside the valid IDs, so a missing ID cannot be confused with ID 0.
    EXPECT_EQ(parsed.address->id.value_or(-1), c.id);
    EXPECT_EQ(Tessaran::ToString(*parsed.address), c.text);
  }
}

TEST(Address, ReadsSerialLinesWithTheirDefaults) {
  const auto plain = ParseAddress("serial:/dev/ttyUSB0");
  ASSERT_TRUE(plain) << plain.problem;
  // A reference into the parse result, which therefore has to stay alive as long as s is used.
  const Tessaran::SerialLineOptions& s = plain.address->serial;
  EXPECT_EQ(plain.address->kind, Address::Kind::Serial);
  EXPECT_EQ(s.device, "/dev/ttyUSB0");
  EXPECT_EQ(s.baud, 9600U);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, Parity::None);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_EQ(s.flow, FlowControl::None);
  EXPECT_FALSE(s.rs485);
  EXPECT_FALSE(plain.address->id);

  // Every option differs from its default, so each must be read to pass, and all of them must show
  // up again in ToString, in this same order.
  const auto full = ParseAddress(
      "serial:/dev/ttyS0?baud=19200&data=7&parity=even&stop=2&flow=hardware&rs485=on#12");
  ASSERT_TRUE(full) << full.problem;
  const Tessaran::SerialLineOptions& f = full.address->serial;
  EXPECT_EQ(f.device, "/dev/ttyS0");
  EXPECT_EQ(f.baud, 19200U);
  EXPECT_EQ(f.dataBits, 7);
  EXPECT_EQ(f.parity, Parity::Even);
  EXPECT_EQ(f.stopBits, 2);
  EXPECT_EQ(f.flow, FlowControl::Hardware);
  EXPECT_TRUE(f.rs485);
  EXPECT_EQ(full.address->id, 12);
  EXPECT_EQ(Tessaran::ToString(*full.address),
            "serial:/dev/ttyS0?baud=19200&data=7&parity=even&stop=2&flow=hardware&rs485=on#12");
  // Defaults written out are read, and left out again.
  const auto spelled = ParseAddress("serial:/dev/ttyUSB1?parity=none&baud=9600&flow=software");
  ASSERT_TRUE(spelled) << spelled.problem;
  // Parity and baud were given with their default values and drop out, so the text that comes back
  // is shorter than the one read.
  EXPECT_EQ(Tessaran::ToString(*spelled.address), "serial:/dev/ttyUSB1?flow=software");
}

// COM ports are read on every system, so a station file can name a Windows host's lines.
TEST(Address, ReadsComPortsByNameAndDevicePath) {
  // Upper and lower case are both accepted and kept as written, and the device path form keeps its
  // prefix, so each text comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"serial:COM3?baud=19200", "COM3"},
      {"serial:com7", "com7"},
      {R"(serial:\\.\COM10#4)", R"(\\.\COM10)"},
  };
  for (const auto& [text, device] : cases) {
    const auto parsed = ParseAddress(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.problem;
    EXPECT_EQ(parsed.address->kind, Address::Kind::Serial) << text;
    EXPECT_EQ(parsed.address->serial.device, device);
    EXPECT_EQ(Tessaran::ToString(*parsed.address), text);
  }
  EXPECT_EQ(ParseAddress("serial:COM3?baud=19200").address->serial.baud, 19200U);
  // A port needs a number from 1 up with nothing after it: "COM", "COM0" and "COM3x" each break
  // one part of that. Such a name then counts as a device path, and fails for not being absolute.
  for (const char* text : {"serial:COM", "serial:COM0", "serial:COM3x", "serial:CON3",
                           R"(serial:\\.\)", "serial:COM-1"}) {
    const auto parsed = ParseAddress(text);
    EXPECT_FALSE(parsed) << text;
    EXPECT_NE(parsed.problem.find("not absolute nor a COM port"), std::string::npos) << text;
  }
}

TEST(Address, NamesThePartItCannotRead) {
  struct Case {
    const char* text;
    const char* part;  // must appear in the problem
  };
  const Case cases[] = {
      {"", "scheme ''"},
      {"udp://1.2.3.4:5", "scheme 'udp'"},
      {"TCP://1.2.3.4:5", "scheme 'TCP'"},
      {"tcp://", "host is missing"},
      {"tcp://:4001", "host is missing"},
      {"tcp://gw", "port is missing"},
      {"tcp://gw:", "port ''"},
      {"tcp://gw:0", "port '0' must be from 1 to 65535"},
      {"tcp://gw:70000", "port '70000' must be from 1 to 65535"},
      {"tcp://gw:40x1", "port '40x1' is not a number"},
      {"tcp://gw:-1", "port '-1'"},
      {"tcp://gw/path:1", "host 'gw/path'"},
      {"tcp://[::1:4001", "lacks its ']'"},
      {"tcp://[[]:4#5", "host '[' is no address or name"},
      {"tcp://gw]:4", "host 'gw]' is no address or name"},
      {"tcp://[::1]4001", "port is missing"},
      {"tcp://gw:4001#", "ID ''"},
      {"tcp://gw:4001#100", "ID '100' must be from 0 to 99"},
      {"tcp://gw:4001#x", "ID 'x' is not a number"},
      {"tcp://gw:4001#5#6", "ID '5#6'"},
      {"serial:", "device path is missing"},
      {"serial:?baud=9600", "device path is missing"},
      {"serial:dev/ttyUSB0", "device path 'dev/ttyUSB0' is not absolute"},
      {"serial:/dev/ttyUSB0?speed=9600", "serial option 'speed' is unknown"},
      {"serial:/dev/ttyUSB0?baud", "serial option 'baud' has no value"},
      {"serial:/dev/ttyUSB0?baud=9600&baud=19200", "serial option 'baud' is given twice"},
      {"serial:/dev/ttyUSB0?baud=12345", "baud '12345' is no standard rate"},
      {"serial:/dev/ttyUSB0?baud=fast", "baud 'fast' is not a number"},
      {"serial:/dev/ttyUSB0?data=9", "data '9' must be from 5 to 8"},
      {"serial:/dev/ttyUSB0?parity=mark", "parity 'mark' must be one of none, odd, even"},
      {"serial:/dev/ttyUSB0?stop=3", "stop '3' must be from 1 to 2"},
      {"serial:/dev/ttyUSB0?flow=xon", "flow 'xon' must be one of none, hardware, software"},
      {"serial:/dev/ttyUSB0?rs485=yes", "rs485 'yes' must be one of on, off"},
      {"serial:/dev/ttyUSB0?baud=9600&&parity=odd", "serial option '' is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseAddress(c.text);
    EXPECT_FALSE(parsed.address);
    // Only the fragment is compared, so the wording around it can change without breaking the
    // test.
    EXPECT_NE(parsed.problem.find(c.part), std::string::npos) << parsed.problem;
  }
}

}  // namespace
