#pragma once

// How a Controller reaches its controller over a serial line (RS-232C, or an EIA-485 adapter)
// instead of TCP. Set ControllerOptions::serial.device and the host and port are not used.
//
//   Tessaran::ControllerOptions o;
//   o.serial.device = "/dev/ttyUSB0";   // 9600 baud, 8N1, no flow control
//   o.serial.baud = 19200;
//
// The line is opened in raw mode and exclusively (no second opener gets it while it is ours).
// `rs485` asks the driver for the kernel's RS-485 mode (it drives the transmitter itself); a
// driver that refuses makes Connect fail with Errc::Rs485Refused rather than talk half-duplex
// on a line it cannot drive.

#include <string>

namespace Tessaran {

enum class Parity { None, Odd, Even };
enum class FlowControl { None, Hardware, Software };

struct SerialLineOptions {
  std::string device;  // "/dev/ttyUSB0", "/dev/ttyS0"; empty: the controller is on TCP
  unsigned baud = 9600;
  int dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;
  int stopBits = 1;  // 1 or 2
  FlowControl flow = FlowControl::None;
  bool rs485 = false;
};

// The rates a line can be set to: 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600,
// 115200, 230400, 460800 and 921600.
bool IsSupportedBaud(unsigned baud) noexcept;

}  // namespace Tessaran
