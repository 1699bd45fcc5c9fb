/*
 * Turns a set of line options into a configured POSIX terminal descriptor. OpenLine opens the
 * device and hands the descriptor to SetUpLine, which claims it, has Configure read, edit and
 * write back its termios, switches RS-485 on if asked and flushes input last. The first step that
 * fails ends the sequence, and its name and errno travel back in a SerialStatus.
 */
#include "tessaran/transport/internal/serial_setup.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

namespace Tessaran::transport {
namespace {

speed_t Speed(unsigned baud) {
  switch (baud) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      // B0 stands for a rate outside the table. ApplyLineSettings must refuse it, because B0 set
      // as an output speed means hang up.
      return B0;
  }
}

tcflag_t DataBits(int bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// Reads errno, so it has to run straight after the failed call, before another call can change it.
SerialStatus Failed(const char* where) {
  return SerialStatus::FromErrno(where, errno);
}

}  // namespace

bool ApplyLineSettings(termios& t, const SerialLineOptions& line) {
  const speed_t speed = Speed(line.baud);
  // Checked before `t` is touched, so refused settings leave it as it was. DataBits relies on this
  // range: its default would turn 9 into CS8.
  if (speed == B0 || line.dataBits < 5 || line.dataBits > 8 || line.stopBits < 1 ||
      line.stopBits > 2) {
    return false;
  }
  ::cfmakeraw(&t);
  // cfmakeraw leaves CS8 set, and CS7 ORed onto CS8 still reads as CS8, so the size bits must be
  // cleared first. Clearing the rest keeps an earlier user's stop bits or flow control from
  // surviving.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= DataBits(line.dataBits) | CREAD | CLOCAL;
  if (line.parity != Parity::None) t.c_cflag |= PARENB;
  // PARENB alone means even parity, so odd needs both bits.
  if (line.parity == Parity::Odd) t.c_cflag |= PARODD;
  if (line.stopBits == 2) t.c_cflag |= CSTOPB;
  if (line.flow == FlowControl::Hardware) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (line.flow == FlowControl::Software) t.c_iflag |= IXON | IXOFF;
  // One byte satisfies a read, so an empty non-blocking read is EAGAIN and 0 means hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return ::cfsetispeed(&t, speed) == 0 && ::cfsetospeed(&t, speed) == 0;
}

namespace {

SerialStatus Configure(int fd, const SerialLineOptions& line) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return Failed("tcgetattr");
  if (!ApplyLineSettings(t, line)) return SerialStatus::FromErrno("line settings", EINVAL);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return Failed("tcsetattr");
  return SerialStatus::Ok();
}

SerialStatus EnableRs485(int fd) {
  serial_rs485 rs{};
  rs.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  if (::ioctl(fd, TIOCSRS485, &rs) != 0) return Failed("TIOCSRS485");
  return SerialStatus::Ok();
}

}  // namespace

SerialStatus SetUpLine(int fd, const SerialLineOptions& line) {
  if (::ioctl(fd, TIOCEXCL) != 0) return Failed("TIOCEXCL");
  if (const SerialStatus s = Configure(fd, line); !s.ok()) return s;
  if (line.rs485) {
    if (const SerialStatus s = EnableRs485(fd); !s.ok()) return s;
  }
  // Comes last, so that bytes received under the old speed or framing go too. Output is left
  // alone.
  if (::tcflush(fd, TCIFLUSH) != 0) return Failed("tcflush");
  return SerialStatus::Ok();
}

UniqueFd OpenLine(const SerialLineOptions& line, SerialStatus& status) {
  UniqueFd fd(::open(line.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    status = Failed("open");
    return fd;
  }
  status = SetUpLine(fd.get(), line);
  if (!status.ok()) fd.reset();
  return fd;
}

}  // namespace Tessaran::transport
