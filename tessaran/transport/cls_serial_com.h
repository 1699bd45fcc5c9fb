#pragma once

/// @class Tessaran::ClsSerialCom
/// The serial transport: ClsTcpIpComTh's contract and timeline over a serial line (RS-232C, or
/// an EIA-485 adapter), so code written against ClsAbstractCom drives a serial controller too.
///
/// @code
/// Tessaran::ClsSerialCom com("/dev/ttyUSB0", 9600);   // 8N1, no flow control
/// if (com.Open()) { com.Send(frame); com.ReceiveStart(callback); }
/// @endcode
///
/// Everything ClsTcpIpComTh's header says holds here word for word, with the line in place of
/// the connection: commands go out as Shift_JIS, a reply ends at CR LF and is decoded as UTF-8 on
/// the transport's receive thread; a write may take 100 ms, a read 4000 ms; the 1000 ms timer of
/// the host thread's MessageLoop writes an unanswered command again up to three writes since
/// Open, and the tick after that ends the receive as Timeout. The boxes and console lines are
/// the same too.
///
/// What a line changes. Open is immediate (there is nothing to wait for), exclusive (no other
/// process opens the line while it is ours) and leaves the line raw at the given speed and
/// framing; input that waited from before is dropped. A device that does not exist, is held by
/// another process, is no terminal, or refuses RS-485 mode fails Open with the connect box, and
/// the reason goes to the debug output. A line that hangs up (the adapter unplugged, the far end
/// of a pseudo-terminal closed) is the peer closing: the receive shows the server-closed box and
/// ends as Timeout with "", and the transport cannot be used again.

#include <cstdint>
#include <memory>
#include <string>

#include "tessaran/export.h"
#include "tessaran/transport/cls_abstract_com.h"
#include "tessaran/transport/serial_line.h"

namespace Tessaran {

namespace transport {
class CommandCore;
}

class TESSARAN_API ClsSerialCom : public ClsAbstractCom {
 public:
  /// A transport for the serial line `line`; it opens in Open().
  explicit ClsSerialCom(SerialLineOptions line);
  /// A transport for `device` at `baud`, 8N1, no flow control.
  ClsSerialCom(std::string device, int32_t baud);
  /// Safe at any moment, as ClsTcpIpComTh's destructor.
  ~ClsSerialCom() override;

  /// Opens the line at once, exclusively and raw. A transport opens once: a failed Open leaves
  /// it without a line for good. @return Whether the line is open; false after the "연결 오류"
  /// box.
  bool Open() override;
  /// Ends a pending receive (its callback gets Timeout on this thread) and closes the line.
  void Close() override;
  /// Drops stale input, writes the frame as Shift_JIS, echoes it and starts the 1000 ms retry
  /// timer on this thread; a failed write throws std::system_error.
  void Send(const std::string& str) override;
  /// Hands the receive of the reply to the receive thread. @return Whether it started.
  bool ReceiveStart(MyThreadCallback callback) override;
  /// Ends a pending receive at once; its callback gets Timeout and "" on this thread.
  void Abort() override;

 private:
  static constexpr int32_t RetryCount = 3;
  static constexpr int32_t SendRetryTime = 100;
  static constexpr int32_t ReceiveRetryTime = 1000;

  std::shared_ptr<transport::CommandCore> core_;
};

}  // namespace Tessaran
