#pragma once

// A Link over a serial line: Asio's serial_port on the session's strand, over the descriptor that
// the classic serial transport's opener gives (exclusive, raw, speed and framing, RS-485 when
// asked), read and written by the same descriptor calls.
//
// Opening is immediate. A device that does not exist is Errc::NoSuchDevice, one that another
// process holds is Errc::DeviceBusy, a driver that refuses RS-485 mode is Errc::Rs485Refused;
// nothing is written in any of these cases. A line that hangs up (the adapter unplugged, the far
// end of a pseudo-terminal closed) is Errc::LineHungUp, and the session treats it as a lost
// connection.
//
// On Windows the port is a COM port driven by overlapped I/O, which cannot be asked whether
// input waits: there WaitReadable starts a read into an inbox and ReadSome takes from it.

#include <array>
#include <memory>
#include <string>

#include "tessaran/controller/error.h"
#include "tessaran/controller/internal/asio.h"
#include "tessaran/controller/internal/link.h"
#include "tessaran/transport/serial_line.h"

namespace Tessaran::controller_internal {

class SerialLink final : public Link {
 public:
  SerialLink(const asio::strand<asio::io_context::executor_type>& strand, SerialLineOptions line);

  void Open(Handler done) override;
  void WaitReadable(ReadyCall ready) override;
  std::size_t ReadSome(std::span<char> buffer, std::error_code& error) override;
  void Close() override;
  [[nodiscard]] bool IsOpen() const override { return port_.is_open(); }

 private:
  // Opens the line through the byte layer's opener and hands its descriptor to the port.
  std::error_code OpenPort();
  template <class Owned>
  std::error_code Adopt(Owned& owned) {
    asio::error_code error;
    port_.assign(owned.get(), error);
    if (error) return Errc::LinkError;
    owned.release();  // the port has it now
    return {};
  }
  std::size_t SendSome(std::string_view bytes, std::error_code& error) override;
  void WaitWritable(Handler ready) override;

  asio::strand<asio::io_context::executor_type> strand_;
  SerialLineOptions line_;
  asio::serial_port port_;
#ifdef _WIN32
  // What the overlapped read and write use, held by them until they complete: that may be after
  // the link is gone (a new device replaces it as soon as it is closed). A close starts afresh.
  struct Overlapped {
    std::array<char, 1> chunk{};
    std::string inbox;
    std::string outbox;  // the bytes of the write in flight
    bool writing = false;
    std::error_code writeError;
    Handler writable;
  };
  std::shared_ptr<Overlapped> io_ = std::make_shared<Overlapped>();
#endif
};

}  // namespace Tessaran::controller_internal
