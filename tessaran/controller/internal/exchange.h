#pragma once

// The rules of one command's exchange on a link, with no I/O: a state machine that takes
// events (the link's bytes, a write gone, the reply timer, the link closed) and returns actions
// (write this frame, arm the timer, report a discarded line, complete the command). Both
// drivers of a link run it: the engine's strand (LinkSession) and a blocking call that borrows
// the link on its own thread; each only writes, reads, waits and reports.
//
// It lives as long as its link's session and runs one command at a time. It owns the line
// splitter, the write count of the command in flight (a command that gave way takes its count
// along and brings it back to Start), and what outlives a command: the debt of retry replies and
// the fence (ReplyLedger, see link_session.h). It has no clock: every event brings the time.
//
// Use: feed an event, then take the actions with Next() until there are none, in order. An
// action handler may feed the next event (a write that completes at once reports Written from
// inside the Write action); its actions come after the ones already queued.
//
// Threads: none of its own; the driver that has the link calls it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tessaran/controller/controller.h"
#include "tessaran/controller/internal/command.h"
#include "tessaran/controller/internal/line_splitter.h"
#include "tessaran/controller/internal/reply_ledger.h"

namespace Tessaran::controller_internal {

class Exchange {
 public:
  using Clock = std::chrono::steady_clock;

  struct Action {
    enum class Kind {
      Write,     // write `frame`
      Arm,       // arm the reply timer for `deadline` (`timeout` from now)
      Discard,   // report `text`, a line that answers nothing, with `reason`
      Wrote,     // report that write number `write` has gone
      Reply,     // report `text`, the answer
      Owed,      // what the link owes changed (ledger())
      Fenced,    // the fence was answered, or the wait for owed replies is over: drop what
                 // waits, then Start the command again
      GiveWay,   // the write timed out with `write` writes made; the command left the link
      Complete,  // the command ended: its outcome is TakeOutcome()'s
    };
    Kind kind = Kind::Write;
    const PreparedCommand* about = nullptr;  // what was in flight (the fence while fencing)
    std::string_view frame;                  // Write: owned by the command or the fence
    int write = 0;
    Clock::time_point deadline;
    std::chrono::milliseconds timeout{0};
    DiscardReason reason = DiscardReason::None;
    std::string text;
  };

  // `replyTimeout` per write where the command names none; `writesPerCommand` writes at most.
  Exchange(std::chrono::milliseconds replyTimeout, int writesPerCommand)
      : replyTimeout_(replyTimeout), writesPerCommand_(writesPerCommand) {}

  // ---- events ----
  // Bytes that were waiting before the next write, between commands: they cannot answer it.
  // Whole lines may be retry replies still owed; the rest is stale, the unfinished line too.
  void Stale(std::string_view bytes, Clock::time_point now);
  // Begins `command` (it must outlive the exchange), submitted at `started`; `writes` were made
  // before it gave way. A fence goes first when an owed reply could pass for its answer; where
  // no fence's answer could be told from an owed reply, the command waits until those replies'
  // time is over (as a debt's is), reading whatever comes as late.
  void Start(const PreparedCommand& command, Clock::time_point started, int writes,
             Clock::time_point now);
  // A write of exchange `serial` has gone.
  void Written(unsigned serial);
  // Input from the link.
  void Bytes(std::string_view bytes, Clock::time_point now);
  // The reply timer went off. `giveWay`: others wait for the link, so a command with writes left
  // gives way (GiveWay) instead of writing again.
  void Timer(Clock::time_point now, bool giveWay = false);
  // The command's owner withdrew it.
  void Cancel(Clock::time_point now);
  // The link failed or closed with `cause`; a new wire owes nothing. Returns the command's error:
  // a line cut short by a failure is the clearer reason.
  std::error_code Closed(std::error_code cause, Clock::time_point now);

  // The next action to take, in order.
  std::optional<Action> Next();
  // The outcome of the Complete that Next gave last; apart from the action, which is made for
  // every step and would otherwise carry an empty outcome each time. Move from it before the
  // next Start, which resets it.
  Outcome&& TakeOutcome() { return std::move(outcome_); }

  // Whether a command is in flight (a fence or a wait for owed replies included).
  [[nodiscard]] bool Busy() const { return phase_ != Phase::Idle; }
  // Counts exchanges, so that the completion of an old write is known.
  [[nodiscard]] unsigned serial() const { return serial_; }
  [[nodiscard]] const ReplyLedger& ledger() const { return ledger_; }

 private:
  enum class Phase { Idle, Lapse, Fence, Command };

  // An action as it waits: the frame is its command's, and the outcome of the one Complete that
  // can wait at a time (one command at a time) is kept apart, so that a queue that has held a
  // few actions keeps little memory for the rest of the link's life.
  struct Queued {
    Action::Kind kind = Action::Kind::Write;
    DiscardReason reason = DiscardReason::None;
    int write = 0;
    const PreparedCommand* about = nullptr;
    Clock::time_point deadline;
    std::chrono::milliseconds timeout{0};
    std::string text;
  };

  // Starts what must go before the command: a fence, or the wait for owed replies to lapse;
  // false when nothing must.
  bool Guard(const PreparedCommand& command, Clock::time_point now);
  [[nodiscard]] const PreparedCommand* InFlight() const;
  [[nodiscard]] std::chrono::milliseconds Timeout(const PreparedCommand& command) const;
  Queued& Push(Action::Kind kind);
  void Discard(DiscardReason reason, std::string_view text);
  void WriteOnce(Clock::time_point now);
  // The reply timer, for deadline_.
  void Arm(Clock::time_point now);
  void OnLine(std::string_view line, bool overlong);
  bool TakeDebt(std::string_view line);
  void Answer(std::string_view line);
  void AnswerFence(std::string_view line);
  // Ends the command in flight with `out`, filled in as every written command reports it.
  void End(Outcome&& out);
  void OwePriorWrites();
  // Ends the fence unanswered, and with it the command, unwritten.
  void FenceFailed(bool answered);
  void Complete(Outcome&& out);
  [[nodiscard]] Outcome TimedOut() const;
  [[nodiscard]] Clock::time_point Until() const;

  std::chrono::milliseconds replyTimeout_;
  int writesPerCommand_;
  LineSplitter splitter_;
  ReplyLedger ledger_;

  Phase phase_ = Phase::Idle;
  const PreparedCommand* command_ = nullptr;
  std::shared_ptr<const PreparedCommand> fence_;
  bool fenceAnswered_ = false;  // the next Start needs no fence
  Clock::time_point started_;
  Clock::time_point now_;  // of the event being handled
  Clock::time_point lastWrite_;
  Clock::time_point deadline_;  // of the write in flight
  int priorWrites_ = 0;         // the command's writes before it gave way
  int writes_ = 0;              // of what is in flight
  int wrote_ = 0;               // of those, the ones reported gone
  unsigned serial_ = 0;

  std::vector<Queued> actions_;
  std::size_t head_ = 0;
  Outcome outcome_;  // of the Complete that waits
};

// The outcome of a command that ends before it is written (again): `writes` made before it gave
// way, if any.
Outcome Unwritten(const PreparedCommand& command, int writes, std::error_code error,
                  std::chrono::microseconds elapsed);

}  // namespace Tessaran::controller_internal
