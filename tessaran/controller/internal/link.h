#pragma once

// The one thing a controller engine needs of a wire: open it, write a frame, wait for input,
// read what came, throw away what is waiting, close. TCP is behind it now; a serial line or a
// gateway connection fits the same five operations.
//
// A link belongs to one LinkSession and is used only on that session's strand; every handler
// runs there. The one exception: while a blocking call has borrowed it (see LinkSession), that
// call writes and reads on its own thread and the strand leaves the link alone. Errors are
// Tessaran::Errc codes (a link maps its own).

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace Tessaran::controller_internal {

class Link {
 public:
  using Handler = std::function<void(std::error_code)>;

  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  virtual ~Link() = default;

  // Opens the wire (closing an open one first); `done` gets an empty code when it is open.
  virtual void Open(Handler done) = 0;
  // Writes all of `bytes`. A frame is short, so it nearly always goes at once: then `done` runs
  // before Write returns; when the wire is full it runs later, once the rest has gone.
  virtual void Write(std::string_view bytes, Handler done) = 0;
  // Calls `ready` once input can be read (or the wire failed).
  virtual void WaitReadable(Handler ready) = 0;
  // Reads what is there without waiting; 0 with an empty code means nothing is waiting.
  virtual std::size_t ReadSome(std::span<char> buffer, std::error_code& error) = 0;
  // Reads and returns everything already waiting, for the caller to report and drop.
  virtual std::string Drain(std::error_code& error) = 0;
  // Closes; pending handlers run with Errc::Cancelled. Safe to call when closed.
  virtual void Close() = 0;
  [[nodiscard]] virtual bool IsOpen() const = 0;
  // The descriptor a blocking call may poll for input when it borrows the open link on its own
  // thread (LinkSession::TryRunHere), or -1: then every command goes through the engine.
  [[nodiscard]] virtual int Descriptor() { return -1; }
};

}  // namespace Tessaran::controller_internal
