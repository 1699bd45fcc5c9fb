#pragma once

// One link and the commands that take turns on it.
//
// A LinkSession owns a Link, keeps it open (and reopens it with a bounded back-off when it is
// lost and reconnecting is on), and runs a queue of commands: one at a time, in the order they
// came. The rules of each command's exchange are not here but in one Exchange (exchange.h): its
// up to `writesPerCommand` writes, the reply it takes, the lines it discards, the debt of retry
// replies and the fence below. The session only does the I/O the exchange asks for (writes the
// frame, arms the reply timer, reads input and feeds it back) and reports. Several controllers
// may share one session (an EIA-485 bus behind one link): every command carries its own reply
// form, ID included, and its own completion, so the queue does not care whose command it runs:
// the controllers of a ControllerBus share its session, any other Controller has one of its
// own. A command whose write timed out gives way to the other controllers' queued commands
// before its retry write (GiveWay): the exchange says when, the queue does it.
//
// Threads: every member runs on the session's strand; the public entry points only post there.
// Host code (completions, observer events) runs on the strand too, under no lock. It cannot
// re-enter a session synchronously: every entry point posts, blocking calls refuse to wait on
// the engine thread, and a Controller destroyed there posts its Shutdown. After Shutdown no
// host code is called again.
//
// The fence (kept by the Exchange). A controller answers in order, so once a command ends
// without its reply, or with replies to its retry writes still owed, the exchange puts before
// the next command whose reply an owed one could pass for (the same channel field and ID:
// ReplyLedger) a query without side effects whose accepted reply neither an owed reply nor that
// next command can have (PreparedCommand::Fence: a status query of another channel; on PFBR the
// version or the status-word query; always to the next command's ID). Lines before the fence's
// answer are late: discarded (LateReply) and reported. A fence that times out ends the next
// command as timed out without writing it, and is sent again before the one after. Once the
// fence is answered, what came after its answer is read (stale) before the command is written.
// The fence costs nothing until a reply is missing; it is written and answered without Written
// or Reply events of its own, and a blocking call does not borrow the link while one is owed.
// What the wire cannot tell: a controller that sends one reply twice gives a second line of
// the same form as the first; when the next command's reply has that form too, the duplicate
// is taken as its answer. On PFBR at 8 bits the knob, command-value and version replies share
// one form, and every PFBR refusal has the same form: a late refusal there reads as the refusal
// of a later command of the same series. Only acceptances answer a fence. A line too long to
// read, or one of the command's form that reads as neither acceptance nor refusal (another
// letter, a broken frame), ends the command in flight; while an earlier reply is owed it may
// have been that one, so the command's own stays owed. Where no fence's answer can be told from
// an owed reply (on PFBR a fence can only be the version or the status-word query, and at 10 bits
// the knob and command-value queries share the latter's acceptance), the exchange arms the reply
// timer instead for the time the owed replies may still come (as a debt's), reads what comes
// meanwhile as late, and then starts the command afresh with those replies forgotten. A fence
// that went unanswered is repeated only while it is the one form of fence left so since the
// last command was written: a late answer to an earlier fence of another form proves nothing
// about the fences after it.
//
// The one exception is TryRunHere (borrowed_call.cpp), a blocking call's fast path: when the
// link is open and idle (nothing submitted and not yet completed, no connect or disconnect
// posted, the engine not reading), the calling thread borrows the link under `laneMutex_` and
// drives the same Exchange itself: it writes, polls for input until the deadline the exchange
// gives, and hands the link back. Going through the engine costs two thread switches, as much
// as the round trip itself. While the link is lent the strand neither reads nor writes it nor
// touches the exchange: commands submitted meanwhile queue behind the borrowed one, and a
// Disconnect or Shutdown wakes the borrower (`wake_`), which ends its command as cancelled, and
// runs once the link is back; a CallScope that says stop (interruptible_wait.h) ends it as
// cancelled too, its reply then owed like that of any command that ended unanswered. The
// borrower's observer events run on the calling thread, never at the same time as the strand's.
// The borrower takes the link's descriptor out of the engine's reactor (Link::Detach), which
// would otherwise wake the engine thread for every reply, wait or no wait; the engine waits
// for input again at its next command, or once no call has borrowed the link for a while
// (OnWatch), so that a close or unsolicited input while idle is still seen.
//
// An asynchronous command has a shorter lend of its own (TryWriteHere, handed_write.cpp): when
// the link is idle as for a borrowed call, the engine has read the wire empty and waits for
// input, and nobody observes the session, the calling thread starts the exchange and writes the
// frame itself, then leaves the command in the lane (`handed`) for the strand, which adopts it at
// its next turn (its reply, its timer, or any entry point) and runs the rest as its own. The
// engine's input wait stays armed throughout, so no post is needed unless the reply timer must
// move, input came during the write, or something waits behind: a round of commands leaves the
// host in one burst, and the engine only reads.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessaran/controller/controller.h"
#include "tessaran/controller/internal/asio.h"
#include "tessaran/controller/internal/command.h"
#include "tessaran/controller/internal/exchange.h"
#include "tessaran/controller/internal/link.h"
#include "tessaran/controller/internal/reused_memory.h"
#include "tessaran/transport/internal/wake_event.h"

namespace Tessaran::controller_internal {

struct PendingCommand {
  std::shared_ptr<const PreparedCommand> command;
  Completion<Outcome> done;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  const void* owner = nullptr;  // the controller of a bus that made it, for Cancel
  std::shared_ptr<const std::atomic<bool>> withdrawn;  // a CallScope's: true ends it unwritten
  int writes = 0;  // writes made before it gave way to another controller's command
};

class LinkSession final : public std::enable_shared_from_this<LinkSession>, public InputWaiter {
 public:
  using Strand = controller_internal::Strand;
  using LinkFactory = std::function<std::unique_ptr<Link>(const Strand&)>;

  LinkSession(asio::io_context& context, ControllerOptions options, const LinkFactory& makeLink);

  void Connect(Completion<Outcome> done);
  void Disconnect(Completion<Outcome> done);
  // Closes the link as Disconnect does, puts the one `makeLink` makes in its place and opens
  // that as Connect does.
  void Relink(LinkFactory makeLink, Completion<Outcome> done);
  void Submit(PendingCommand pending);
  // Ends the commands of one owner (cancelled), queued or in flight, then calls `finished`;
  // the other owners' commands go on. For a controller that leaves a shared bus.
  void Cancel(const void* owner, std::function<void()> finished);
  // Ends everything (cancelled), then calls `finished`; no host code runs after that.
  void Shutdown(std::function<void()> finished);
  // Runs `command` on the calling thread when the link is idle and returns its outcome; nothing
  // when the link is busy or closed (the caller then submits it). Never on an engine thread.
  std::optional<Outcome> TryRunHere(const std::shared_ptr<const PreparedCommand>& command);
  // Whether the calling thread is inside a borrowed call (in an observer event of it): a blocking
  // call here would wait for the very call it is part of.
  static bool LendingHere() noexcept;
  // Writes `pending` on the calling thread and hands it to the strand when the link is idle, the
  // engine waits for input and no observer is set; false (and `pending` untouched) otherwise, and
  // the caller submits it. Its completion runs on the engine, as a submitted command's does.
  bool TryWriteHere(PendingCommand& pending);

  bool connected() const noexcept { return connected_.load(std::memory_order_acquire); }
  const Strand& strand() const noexcept { return strand_; }
  const ControllerOptions& options() const noexcept { return options_; }

 private:
  enum class State { Closed, Connecting, Open, Backoff };

  // How a borrowed wait for input ended.
  enum class Wait { Readable, TimedOut, Signalled, Interrupted, Lost };

  // What the strand and a borrowing thread share; guarded by laneMutex_.
  struct Lane {
    bool open = false;              // the link is open and no disconnect has begun
    bool lent = false;              // a calling thread has the link
    bool reading = false;           // the engine is reading input
    unsigned lends = 0;             // borrowed calls, over the session's life
    bool quiet = false;             // the engine read the wire empty and waits; no input since
    bool cancel = false;            // a Disconnect or Shutdown is waiting for the link
    bool fence = false;             // replies are owed: the next command needs the engine's fence
    std::vector<ReplyForm> fences;  // the fences' own owed replies: a command of a form that
                                    // clashes needs the engine's fence too
    bool signalled = false;         // wake_ is set
    std::size_t owed = 0;           // commands submitted and not yet completed
    std::size_t posted = 0;         // connects and disconnects posted and not yet run
    bool inWrite = false;           // the borrower is inside Link::Write
    unsigned writesIssued = 0;      // borrowed writes, over the session's life
    unsigned writesDone = 0;        // of those, the ones that have gone (or failed)
    std::error_code writeError;     // the first failed write of this lend
    bool handing = false;           // the lend is an asynchronous command's write (TryWriteHere)
    bool readPending = false;       // input came while handing: the strand waits for it again
    std::optional<PendingCommand> handed;  // written by a host thread, not yet adopted
    std::chrono::steady_clock::time_point handedDeadline;  // of its write
  };

  // Strand-side halves of the entry points.
  void DoConnect(Completion<Outcome> done);
  void DoDisconnect(const Completion<Outcome>& done, bool quiet);
  void DoSubmit(PendingCommand pending);
  void DoShutdown(std::function<void()> finished);

  void Attempt();
  void OnOpened(unsigned generation, std::error_code error);
  void ScheduleReconnect(std::error_code cause);
  void Lost(std::error_code cause, bool notified = false);
  void CloseLink();

  void WaitForInput();
  void OnReadable(unsigned arm, std::error_code error) override;
  // The input wait a borrower withdrew comes back once the calls stop (OnWatch).
  void Watch();
  void OnWatch(unsigned generation, std::error_code error);
  bool ReadInput(unsigned generation, std::error_code error);
  // Runs the completion a read has kept back, if any, and keeps back no more.
  void RunFinished();
  std::error_code DropStale(bool read = true);
  // Reads one chunk of input into the exchange; how many bytes came (0: nothing was waiting).
  std::size_t Feed(std::error_code& error);
  static constexpr std::size_t kReadChunk = 1024;
  // Chunks one turn of the engine reads at most: a peer that never stops sending shares the
  // thread with every other controller on it.
  static constexpr std::size_t kChunksPerTurn = 64;

  // Takes the exchange's actions: the strand's I/O for the ones only it takes, Report for the
  // others.
  void Run();
  void Perform(Exchange::Action& action);
  void Report(const Exchange::Action& action);

  void StartNext();
  void OnWritten(unsigned serial, std::error_code error);
  void ArmReplyTimer();
  void OnReplyTimer(unsigned arm, std::error_code error);
  [[nodiscard]] bool OthersWaiting() const;
  // On a bus: the queued commands of the other controllers go before the retry write of the one
  // in flight, which then resumes ahead of its own controller's later commands.
  void GiveWay(int writes);
  // The ledger changed: a blocking call may borrow the link only while nothing is owed.
  void Ledgered();
  // Starts the next exchange once this one's input has been read.
  void AfterExchange();
  void Finish(Outcome&& outcome);
  void FailAll(std::error_code cause);
  void DoCancel(const void* owner);
  void Completed(std::size_t commands);
  static Outcome Failed(std::error_code error, std::chrono::steady_clock::time_point started);
  // A command that ends before it is written (again).
  static Outcome Unsent(const PreparedCommand& command, int writes, std::error_code error,
                        std::chrono::steady_clock::time_point started);
  void Posted();
  void Ran();
  // Posts `f` from a host thread in the session's own memory: such a thread has no memory that
  // Asio recycles for it.
  template <class F>
  void PostFromHost(F&& f) {
    asio::post(strand_, asio::bind_allocator(BlockAllocator<void, PostMemory>(hostMemory_),
                                             std::forward<F>(f)));
  }

  // The borrowed call (borrowed_call.cpp).
  // Whether nothing is before a call of `command` (under laneMutex_).
  [[nodiscard]] bool IdleFor(const PreparedCommand& command) const;
  bool Borrow(const PreparedCommand& command, int& descriptor);
  Outcome RunHere(const PreparedCommand& command, std::chrono::steady_clock::time_point started,
                  int descriptor, std::error_code& lost);
  std::error_code Begin(const PreparedCommand& command,
                        std::chrono::steady_clock::time_point started,
                        std::optional<Outcome>& answer);
  void Await(int descriptor, std::optional<Outcome>& answer, std::error_code& lost);
  // Takes the exchange's actions on the borrowing thread.
  void RunLent(std::optional<Outcome>& answer, std::error_code& lost);
  void WriteHere(std::string_view frame, std::error_code& lost);
  // Writes `frame` on the lending thread; the writes done since the lend began.
  int LentWrite(std::string_view frame, std::error_code& lost);
  Wait AwaitInput(int descriptor);
  void ReadHere(std::optional<Outcome>& answer, std::error_code& lost);
  bool TakeSignal(std::error_code& lost);
  void Announce(int done);
  void HandBack(std::error_code lost);
  void AfterLend(std::error_code lost);
  // The asynchronous lend (handed_write.cpp).
  bool Hand(const PreparedCommand& command);
  void WriteHanded(std::string_view frame, std::error_code& lost);
  void HandOver(PendingCommand pending, std::chrono::steady_clock::time_point deadline,
                std::error_code lost);
  // Takes the handed command as the one in flight (on the strand; AdoptLocked under laneMutex_).
  void Adopt();
  void AdoptLocked();

  // A Disconnect or Shutdown that came while the link was lent: true when it waits for it.
  bool DeferWhileLent(std::function<void()> action);
  void OnLentWritten(std::error_code error);

  void Notify(ControllerEventKind kind, std::string_view text = {}, std::error_code error = {},
              int write = 0, DiscardReason discard = DiscardReason::None,
              std::chrono::milliseconds delay = {}, std::optional<int> id = std::nullopt);

  Strand strand_;
  ControllerOptions options_;
  std::string label_;  // the link's address, for every event
  std::unique_ptr<Link> link_;
  StrandTimer replyTimer_;
  // The reconnect back-off while closed, the input watch while open: never both at once.
  StrandTimer linkTimer_;
  Exchange exchange_;  // the rules of the command in flight; the strand's, or the borrower's

  State state_ = State::Closed;
  bool wanted_ = false;  // the host asked for the connection and has not closed it
  bool shutdown_ = false;
  unsigned generation_ = 0;  // counts link openings, so handlers of an old one are ignored
  std::chrono::milliseconds backoff_{0};
  std::vector<Completion<Outcome>> connectWaiters_;
  std::chrono::steady_clock::time_point connectStarted_;

  // Waiting commands from queueHead_ on. Vectors, not deques: an idle controller's empty
  // queue then costs no memory, and a plant has a thousand of them.
  std::vector<PendingCommand> queue_;
  std::size_t queueHead_ = 0;
  std::optional<PendingCommand> current_;  // in the exchange, or between its fence and write
  std::chrono::steady_clock::time_point replyDeadline_;  // of the write in flight
  bool timerArmed_ = false;  // replyTimer_ waits, for replyDeadline_ or an earlier one
  // When replyTimer_ fires (max: it does not wait), for a handing thread to see whether it must
  // ask the strand to move it.
  std::atomic<std::chrono::steady_clock::time_point> timerUntil_{
      std::chrono::steady_clock::time_point::max()};
  unsigned timerArm_ = 0;  // counts the timer's waits, so a replaced one is ignored

  std::atomic<bool> connected_{false};
  // PostFromHost's handler memory.
  std::shared_ptr<PostMemory> hostMemory_ = std::make_shared<PostMemory>();

  std::mutex laneMutex_;
  Lane lane_;
  std::optional<transport::WakeEvent> wake_;      // made for the first lend
  std::vector<std::function<void()>> afterLend_;  // strand only
  bool waiting_ = false;                          // strand only: the engine waits for input
  unsigned waitArm_ = 0;                          // strand only: counts input waits
  bool watchArmed_ = false;                       // strand only: linkTimer_ waits for the watch
  unsigned watchedLends_ = 0;                     // strand only: lane_.lends at the last look
  bool inRead_ = false;                           // strand only: inside ReadInput
  bool startAfterRead_ = false;                   // strand only: the read starts the next command
  // The completion of the command a read ended, run once the read is over.
  struct Finished {
    Finished(Completion<Outcome> d, Outcome&& o) : done(std::move(d)), outcome(std::move(o)) {}
    Completion<Outcome> done;
    Outcome outcome;
  };
  std::optional<Finished>* finished_ = nullptr;  // strand only: inside ReadInput
  bool ledgerShown_ = false;  // the exchange's driver: the lane says replies are owed
  unsigned lendBase_ = 0;     // borrower only: writesDone when it began
  int announced_ = 0;         // borrower only: writes reported so far
  std::chrono::steady_clock::time_point lentDeadline_;  // borrower only: of its write
};

}  // namespace Tessaran::controller_internal
