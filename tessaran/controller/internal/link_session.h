#pragma once

// One link and the commands that take turns on it.
//
// A LinkSession owns a Link, keeps it open (and reopens it with a bounded back-off when it is
// lost and reconnecting is on), and runs a queue of commands: one at a time, in the order they
// came, each written up to `writesPerCommand` times until a reply answers it. Several
// controllers may share one session (an EIA-485 bus behind one link): every command carries
// its own reply form, ID included, and its own completion, so the queue does not care whose
// command it runs. Today each Controller has a session of its own.
//
// Threads: every member runs on the session's strand; the public entry points only post there.
// Host code (completions, observer events) runs on the strand too, under no lock. It cannot
// re-enter a session synchronously: every entry point posts, blocking calls refuse to wait on
// the engine thread, and a Controller destroyed there posts its Shutdown. After Shutdown no
// host code is called again.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessaran/controller/controller.h"
#include "tessaran/controller/internal/asio.h"
#include "tessaran/controller/internal/command.h"
#include "tessaran/controller/internal/line_splitter.h"
#include "tessaran/controller/internal/link.h"

namespace Tessaran::controller_internal {

struct PendingCommand {
  std::shared_ptr<const PreparedCommand> command;
  Completion<Outcome> done;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  const void* owner = nullptr;  // the controller of a bus that made it, for Cancel
};

class LinkSession : public std::enable_shared_from_this<LinkSession> {
 public:
  using Strand = asio::strand<asio::io_context::executor_type>;
  using LinkFactory = std::function<std::unique_ptr<Link>(const Strand&)>;

  LinkSession(asio::io_context& context, ControllerOptions options, const LinkFactory& makeLink);

  void Connect(Completion<Outcome> done);
  void Disconnect(Completion<Outcome> done);
  void Submit(PendingCommand pending);
  // Ends the commands of one owner (cancelled), queued or in flight, then calls `finished`;
  // the other owners' commands go on. For a controller that leaves a shared bus.
  void Cancel(const void* owner, std::function<void()> finished);
  // Ends everything (cancelled), then calls `finished`; no host code runs after that.
  void Shutdown(std::function<void()> finished);

  bool connected() const noexcept { return connected_.load(std::memory_order_acquire); }
  const Strand& strand() const noexcept { return strand_; }
  const ControllerOptions& options() const noexcept { return options_; }

 private:
  enum class State { Closed, Connecting, Open, Backoff };

  // Replies still owed for the retry writes of the last answered command.
  struct Debt {
    int count = 0;
    ReplyForm form;
    std::chrono::steady_clock::time_point until;
  };

  // Strand-side halves of the entry points.
  void DoConnect(Completion<Outcome> done);
  void DoDisconnect(const Completion<Outcome>& done, bool quiet);
  void DoSubmit(PendingCommand pending);

  void Attempt();
  void OnOpened(unsigned generation, std::error_code error);
  void ScheduleReconnect(std::error_code cause);
  void Lost(std::error_code cause);
  void CloseLink();

  void WaitForInput();
  void OnReadable(unsigned generation, std::error_code error);
  void OnLine(std::string_view line, bool overlong);
  bool TakeAsDebt(std::string_view line);

  void StartNext();
  void WriteCurrent();
  void OnWritten(unsigned serial, std::error_code error);
  void OnReplyTimeout(unsigned serial, std::error_code error);
  void Finish(Outcome outcome);
  // `unended` goes to the command in flight, if any.
  void FailAll(std::error_code error, std::string unended = {});
  void DoCancel(const void* owner);

  void Notify(ControllerEventKind kind, std::string_view text = {}, std::error_code error = {},
              int write = 0, DiscardReason discard = DiscardReason::None,
              std::chrono::milliseconds delay = {});
  void Discard(DiscardReason reason, std::string_view text);

  Strand strand_;
  ControllerOptions options_;
  std::unique_ptr<Link> link_;
  asio::steady_timer replyTimer_;
  asio::steady_timer backoffTimer_;
  LineSplitter splitter_;

  State state_ = State::Closed;
  bool wanted_ = false;  // the host asked for the connection and has not closed it
  bool shutdown_ = false;
  unsigned generation_ = 0;  // counts link openings, so handlers of an old one are ignored
  unsigned serial_ = 0;      // counts commands, so timer handlers of an old one are ignored
  std::chrono::milliseconds backoff_{0};
  std::vector<Completion<Outcome>> connectWaiters_;
  std::chrono::steady_clock::time_point connectStarted_;

  // Waiting commands from queueHead_ on. Vectors, not deques: an idle controller's empty
  // queue then costs no memory, and a plant has a thousand of them.
  std::vector<PendingCommand> queue_;
  std::size_t queueHead_ = 0;
  std::optional<PendingCommand> current_;
  int writes_ = 0;
  std::chrono::steady_clock::time_point lastWrite_;
  Debt debt_;

  std::atomic<bool> connected_{false};
};

}  // namespace Tessaran::controller_internal
