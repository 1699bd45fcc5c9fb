#pragma once

// The one thing a controller engine needs of a wire: open it, write a frame, wait for input,
// read what came, throw away what is waiting, close. TCP and serial lines are behind it; a
// medium gives only how to hand bytes to its wire and how to wait until it can take more.
//
// Writes keep frames whole and in order: a write made while earlier bytes are still pending
// queues behind them, so a retry or the next command never goes out inside the rest of an
// earlier frame. The queue has a lock of its own, because a blocking call may write from its
// own thread while the rest of its earlier write still goes out on the strand.
//
// A link carries bytes only: what they mean (lines, replies, retries) is the Exchange's.
// A link belongs to one LinkSession and is used only on that session's strand; every handler
// runs there. The one exception: while a blocking call has borrowed it (see LinkSession), that
// call writes and reads on its own thread and the strand leaves the link alone. Errors are
// Tessaran::Errc codes (a link maps its own).

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Tessaran::controller_internal {

// Who waits for input (the session) and which of its waits. Not a Handler: the shared pointer
// that keeps the waiter alive does not fit a std::function's inline storage, so every wait would
// allocate; this fits the memory Asio recycles for the wait.
class InputWaiter {
 public:
  virtual void OnReadable(unsigned generation, std::error_code error) = 0;

 protected:
  InputWaiter() = default;
  ~InputWaiter() = default;
  InputWaiter(const InputWaiter&) = default;
  InputWaiter& operator=(const InputWaiter&) = default;
};

struct ReadyCall {
  std::shared_ptr<InputWaiter> waiter;
  unsigned generation = 0;
  void operator()(std::error_code error) const { waiter->OnReadable(generation, error); }
};

// Whether a read of `asked` bytes that gave `got` may have left more waiting.
constexpr bool MayHaveMore(std::size_t got, std::size_t asked) noexcept {
  return got == asked;
}

class Link {
 public:
  using Handler = std::function<void(std::error_code)>;

  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  // A link is closed before it goes; a wait of its writes that ends later then does nothing.
  virtual ~Link();

  // Opens the wire (closing an open one first); `done` gets an empty code when it is open.
  virtual void Open(Handler done) = 0;
  // Writes all of `bytes` after whatever is still pending. A frame is short, so it nearly always
  // goes at once: then `done` runs before Write returns; when the wire is full it runs later,
  // once the rest has gone.
  void Write(std::string_view bytes, Handler done);
  // Write for a caller that must know whether the frame went at once: true when it ended there
  // (gone, or failed with `error`), and `later` is left alone; false when the rest waits for the
  // wire, and `later` is moved into the queue, to run once it has gone.
  bool WriteNow(std::string_view bytes, std::error_code& error, Handler& later);
  // Calls `ready` once input can be read (or the wire failed).
  virtual void WaitReadable(ReadyCall ready) = 0;
  // Reads what is there without waiting; 0 with an empty code means nothing is waiting. A read
  // that fills less than `buffer` took all there was (MayHaveMore): what comes after it ends
  // the next WaitReadable, so nobody need read again to find the wire empty.
  virtual std::size_t ReadSome(std::span<char> buffer, std::error_code& error) = 0;
  // Reads and returns what is already waiting, for the caller to report and drop: kMaxDrain
  // bytes at most, so that a peer that never stops sending cannot keep a write from going.
  std::string Drain(std::error_code& error);
  static constexpr std::size_t kMaxDrain = std::size_t{16} * 1024;
  // Closes; pending handlers run with Errc::Cancelled. Safe to call when closed.
  virtual void Close() = 0;
  [[nodiscard]] virtual bool IsOpen() const = 0;
  // The descriptor a blocking call may poll for input when it borrows the open link on its own
  // thread (LinkSession::TryRunHere), or -1: then every command goes through the engine.
  [[nodiscard]] virtual int Descriptor() { return -1; }
  // Takes the descriptor out of the engine's reactor for a borrowed call, so that its reply
  // wakes only the borrower; a pending WaitReadable ends with Errc::Cancelled. The next wait of
  // either kind puts it back.
  virtual void Detach() {}

 protected:
  // Hands what the wire takes now of `bytes` without waiting; how much, or the error.
  virtual std::size_t SendSome(std::string_view bytes, std::error_code& error) = 0;
  // Calls `ready` once the wire can take more (or failed).
  virtual void WaitWritable(Handler ready) = 0;
  // Ends the pending writes (their handlers get Errc::Cancelled); for Close.
  void DropWrites();

 private:
  struct Waiter {
    std::size_t end;  // the write is done once `flushed_` reaches it
    Handler done;
  };
  // The lock of the write queue and the count of DropWrites, shared with every wait for the
  // wire: a wait may end after its link is gone (a session destroys a link as soon as it has
  // closed it), and then finds that out here, without touching the link.
  struct WriteGuard {
    std::mutex mutex;
    unsigned generation = 0;  // counts DropWrites, so a wait of an old wire is ignored
  };
  // Waits for the wire to take the rest (under the guard's lock).
  void AwaitWritable();
  void OnWritable(std::unique_lock<std::mutex>& lock, std::error_code error);

  std::shared_ptr<WriteGuard> guard_ = std::make_shared<WriteGuard>();
  std::string pending_;  // bytes accepted and not yet on the wire
  std::vector<Waiter> waiters_;
  std::size_t flushed_ = 0;  // bytes that left pending_, over the link's life
};

}  // namespace Tessaran::controller_internal
