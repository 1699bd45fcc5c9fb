// Setting up a serial line, on pseudo-terminals: what the line looks like afterwards, and each
// way the setup can fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include "support/pty_line.h"
#include "tessaran/transport/internal/serial_setup.h"

namespace {

using Tessaran::FlowControl;
using Tessaran::Parity;
using Tessaran::SerialLineOptions;
using Tessaran::Testing::PtyPair;
using Tessaran::transport::OpenLine;
using Tessaran::transport::SerialStatus;

// Uses EXPECT because gtest's ASSERT macros work only in functions that return void.
termios Attributes(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return t;
}

// Line options paired with the termios speed constant and character size bits they must produce.
struct Framing {
  SerialLineOptions line;
  speed_t speed;
  tcflag_t size;
};

// The defaults plus two framings that differ from them in speed, data bits, parity and flow
// control. Only odd7 asks for two stop bits, so the flag is seen both set and clear.
std::vector<Framing> Framings() {
  SerialLineOptions odd7;
  odd7.baud = 19200;
  odd7.dataBits = 7;
  odd7.parity = Parity::Odd;
  odd7.stopBits = 2;
  odd7.flow = FlowControl::Hardware;
  SerialLineOptions even5;
  even5.baud = 115200;
  even5.dataBits = 5;
  even5.parity = Parity::Even;
  even5.flow = FlowControl::Software;
  return {{SerialLineOptions{}, B9600, CS8}, {odd7, B19200, CS7}, {even5, B115200, CS5}};
}

void ExpectRaw(const termios& t) {
  // No echo, no line editing, no CR or LF translation either way, one byte ends a read.
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0U);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0U);
  EXPECT_EQ(t.c_oflag & OPOST, 0U);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(SerialSetup, WritesSpeedAndFramingIntoTheAttributes) {
  for (const Framing& f : Framings()) {
    // Starts from flags that most framings must clear, so settings that are merely added fail. On
    // Linux, for example, the CS7 bits are contained in CS8: without clearing the size mask first,
    // odd7 would stay at 8 data bits.
    termios t{};
    t.c_lflag = ECHO | ICANON;
    t.c_iflag = ICRNL | IXANY;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | PARENB | CSTOPB | CRTSCTS;
    ASSERT_TRUE(Tessaran::transport::ApplyLineSettings(t, f.line));
    EXPECT_EQ(::cfgetospeed(&t), f.speed);
    EXPECT_EQ(::cfgetispeed(&t), f.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, f.size);
    // PARENB is expected for odd and even parity alike; PARODD alone tells them apart.
    EXPECT_EQ((t.c_cflag & PARENB) != 0, f.line.parity != Parity::None);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, f.line.parity == Parity::Odd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, f.line.stopBits == 2);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, f.line.flow == FlowControl::Hardware);
    EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) != 0, f.line.flow == FlowControl::Software);
    EXPECT_EQ(t.c_iflag & IXANY, 0U);
    EXPECT_NE(t.c_cflag & (CREAD | CLOCAL), 0U);
    ExpectRaw(t);
  }
  // Each row breaks one value and keeps the others valid: a baud rate with no termios constant,
  // data bits outside 5 to 8, or stop bits other than 1 or 2.
  for (const auto& [baud, bits, stop] :
       {std::tuple{12345U, 8, 1}, {9600U, 9, 1}, {9600U, 4, 1}, {9600U, 8, 0}, {9600U, 8, 3}}) {
    SerialLineOptions bad;
    bad.baud = baud;
    bad.dataBits = bits;
    bad.stopBits = stop;
    termios t{};
    EXPECT_FALSE(Tessaran::transport::ApplyLineSettings(t, bad)) << baud << " " << bits << stop;
  }
}

// A pseudo-terminal keeps 8 data bits without parity whatever it is told; the rest sticks.
TEST(SerialSetup, LeavesAnOpenedLineRawAndNonBlocking) {
  for (const Framing& f : Framings()) {
    // A new pair for each framing, so that no attributes or exclusive claim carry over from the
    // one before.
    PtyPair pty;
    SerialLineOptions line = f.line;
    line.device = pty.path;
    SerialStatus status;
    const auto fd = OpenLine(line, status);
    ASSERT_TRUE(fd) << status.Message();
    // Read back through the descriptor, so the checks see what the driver kept and not what was
    // asked for. Data bits and parity are left out for that reason.
    const termios t = Attributes(fd.get());
    EXPECT_EQ(::cfgetospeed(&t), f.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, line.stopBits == 2);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, line.flow == FlowControl::Hardware);
    EXPECT_EQ((t.c_iflag & IXON) != 0, line.flow == FlowControl::Software);
    ExpectRaw(t);
    EXPECT_NE(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    int exclusive = 0;
    // TIOCGEXCL reports the exclusive mode of the terminal; while it is 1, further opens by
    // unprivileged processes fail with EBUSY.
    ASSERT_EQ(::ioctl(fd.get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
  }
}

TEST(SerialSetup, DropsInputThatWaitedBeforeTheOpen) {
  PtyPair pty;
  // Bytes written to the master become input on the slave side, so these eight are already queued
  // when the line is opened.
  ASSERT_EQ(::write(pty.master.get(), "@00O40\r\n", 8), 8);
  SerialLineOptions line;
  line.device = pty.path;
  SerialStatus status;
  const auto fd = OpenLine(line, status);
  ASSERT_TRUE(fd) << status.Message();
  char buffer[16];
  // On a non-blocking descriptor, -1 with EAGAIN means an empty queue; input that survived the
  // open would be returned here instead.
  EXPECT_EQ(::read(fd.get(), buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST(SerialSetup, SaysWhichStepFailed) {
  PtyPair pty;
  struct Case {
    std::string device;
    bool rs485;
    unsigned baud;
    int error;
    std::string where;
  };
  // Each row gets past the steps before the one it names. /dev/null, for instance, opens normally
  // but is no terminal, so the exclusive claim is refused with ENOTTY. The last two rows share one
  // pseudo-terminal, so for an unprivileged user the fourth reaches its own step only if the third
  // left no claim behind.
  const Case cases[] = {
      {"/dev/tessaran-no-such-line", false, 9600, ENOENT, "open"},
      {"/dev/null", false, 9600, ENOTTY, "TIOCEXCL"},
      {pty.path, false, 12345, EINVAL, "line settings"},
      // A pseudo-terminal has no transmitter to switch: the driver refuses RS-485 mode.
      {pty.path, true, 9600, ENOTTY, "TIOCSRS485"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + " " + c.where);
    SerialLineOptions line;
    line.device = c.device;
    line.rs485 = c.rs485;
    line.baud = c.baud;
    SerialStatus status;
    EXPECT_FALSE(OpenLine(line, status));
    EXPECT_EQ(status.code, c.error);
    EXPECT_EQ(status.where, c.where);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the step's name, as in "open: ".
    EXPECT_EQ(status.Message().rfind(c.where + ": ", 0), 0U) << status.Message();
  }
}

}  // namespace
