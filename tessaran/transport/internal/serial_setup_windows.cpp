/*
 * Opens a COM port and sets it up, reporting failures as errno values. OpenComPort turns RS-485
 * down first, then opens the path from ComPortPath, has SetUpComPort write the settings and sets
 * the timeouts. Each step runs only if the one before it succeeded. After a failed step the local
 * WinHandle closes the port on the way out.
 */
#include "tessaran/transport/internal/serial_setup_windows.h"

#include <cerrno>

namespace Tessaran::transport {

std::string ComPortPath(const std::string& device) {
  constexpr std::string_view kDevicePrefix = R"(\\.\)";
  // A name that already has the prefix comes back unchanged, so it is not added twice.
  if (device.starts_with(kDevicePrefix)) return device;
  return std::string(kDevicePrefix) + device;
}

bool SetUpComPort(HANDLE port, const SerialLineOptions& line) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Starting from the driver's current state keeps its values for fields not assigned below, such
  // as XonLim and XoffLim.
  if (::GetCommState(port, &dcb) == 0) return false;
  dcb.fBinary = TRUE;
  dcb.BaudRate = line.baud;
  dcb.ByteSize = static_cast<BYTE>(line.dataBits);
  dcb.fParity = line.parity != Parity::None;
  dcb.Parity = line.parity == Parity::Odd    ? ODDPARITY
               : line.parity == Parity::Even ? EVENPARITY
                                             : NOPARITY;
  dcb.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  const bool hardware = line.flow == FlowControl::Hardware;
  const bool software = line.flow == FlowControl::Software;
  dcb.fOutxCtsFlow = hardware;
  // Under handshake the driver raises and drops RTS by how full its input buffer is; otherwise RTS
  // simply stays on.
  dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = software;
  dcb.fInX = software;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  // If this were set, a framing or parity error would stop reads and writes until ClearCommError
  // is called.
  dcb.fAbortOnError = FALSE;
  if (::SetCommState(port, &dcb) == 0) return false;
  ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return true;
}

int ComErrno(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
      return ENOENT;
    case ERROR_ACCESS_DENIED:  // a COM port is open to one handle at a time
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_OPERATION_ABORTED:
      return ECANCELED;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

WinHandle OpenComPort(const SerialLineOptions& line, platform::Status& status) {
  using platform::Status;
  if (line.rs485) {
    status = Status::FromErrno("rs485", ENOTSUP);
    return {};
  }
  WinHandle port(::CreateFileA(ComPortPath(line.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  // Zeros lift the limit on writes as well, so a write held up by flow control stays pending until
  // it is cancelled.
  COMMTIMEOUTS timeouts{};
  if (!port) {
    status = Status::FromErrno("open", ComErrno(::GetLastError()));
  } else if (!SetUpComPort(port.get(), line)) {
    status = Status::FromErrno("SetCommState", EINVAL);
  } else if (::SetCommTimeouts(port.get(), &timeouts) == 0) {
    status = Status::FromErrno("SetCommTimeouts", ComErrno(::GetLastError()));
  } else {
    status = Status::Ok();
    return port;
  }
  return {};
}

}  // namespace Tessaran::transport
