#pragma once

/// @struct Tessaran::SerialLineOptions
/// The settings of a serial line to a controller (RS-232C, or an EIA-485 adapter), shared by
/// ClsSerialCom and by Controller (ControllerOptions::serial: set its device and the host and
/// port are not used).
///
/// @code
/// Tessaran::ControllerOptions o;
/// o.serial.device = "/dev/ttyUSB0";   // 9600 baud, 8N1, no flow control
/// o.serial.baud = 19200;
/// @endcode
///
/// A line is opened in raw mode and exclusively: while it is open no other process can open it,
/// except one with CAP_SYS_ADMIN (root), which the kernel lets through all the same.
/// `rs485` asks the driver for the kernel's RS-485 mode (the driver switches the transmitter);
/// a driver that refuses fails the open rather than leave a bus it cannot drive.

#include <string>

#include "tessaran/export.h"

namespace Tessaran {

/// The parity bit of a serial line.
enum class Parity {
  None,  ///< no parity bit (the default)
  Odd,   ///< odd parity
  Even   ///< even parity
};
/// The flow control of a serial line.
enum class FlowControl {
  None,      ///< none (the default)
  Hardware,  ///< RTS/CTS
  Software   ///< XON/XOFF
};

struct SerialLineOptions {
  std::string device;            ///< "/dev/ttyUSB0", "/dev/ttyS0"; empty: the controller is on TCP
  unsigned baud = 9600;          ///< the rate; see IsSupportedBaud()
  int dataBits = 8;              ///< 5 to 8
  Parity parity = Parity::None;  ///< the parity bit
  int stopBits = 1;              ///< 1 or 2
  FlowControl flow = FlowControl::None;  ///< flow control
  bool rs485 = false;                    ///< ask the driver for the kernel's RS-485 mode
};

/// The rates a line can be set to: 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600,
/// 115200, 230400, 460800 and 921600.
TESSARAN_API bool IsSupportedBaud(unsigned baud) noexcept;

}  // namespace Tessaran
