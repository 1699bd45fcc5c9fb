// A blocking call that runs on the calling thread: LinkSession::TryRunHere and its helpers.
//
// The calling thread borrows the idle link, writes the command and polls the link for the reply
// with the reply timeout, retrying, discarding stale input and attributing replies with the
// same pieces the engine uses (the prepared command, the line splitter, the debt of retry
// replies). Then it hands the link back; the engine waits for input again and runs what was
// queued meanwhile. A Disconnect or Shutdown during the lend sets the wake event, and the call
// ends as cancelled; so it does when the caller's CallScope says stop (interruptible_wait.h).
// See link_session.h for what the lend shares with the strand.

#include <array>
#include <cerrno>

#include "tessaran/controller/internal/interruptible_wait.h"
#include "tessaran/controller/internal/link_session.h"
#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::controller_internal {

using Clock = std::chrono::steady_clock;

namespace {

thread_local bool tLending = false;

// Marks the calling thread as lending for one borrowed call.
class LendingScope {
 public:
  LendingScope() { tLending = true; }
  ~LendingScope() { tLending = false; }
  LendingScope(const LendingScope&) = delete;
  LendingScope& operator=(const LendingScope&) = delete;
};

}  // namespace

bool LinkSession::LendingHere() noexcept {
  return tLending;
}

std::optional<Outcome> LinkSession::TryRunHere(
    const std::shared_ptr<const PreparedCommand>& command) {
  const auto started = Clock::now();
  int descriptor = -1;
  if (!Borrow(*command, descriptor)) return std::nullopt;
  std::error_code lost;
  Outcome out;
  {
    const LendingScope lending;
    out = Exchange(*command, started, descriptor, lost);
    if (lost) {
      connected_.store(false, std::memory_order_release);
      Notify(ControllerEventKind::Failed, {}, lost);
    }
  }
  HandBack(lost);
  return out;
}

// Takes the link when it is open and nothing is before this call: no command submitted and not
// yet completed, no connect or disconnect waiting to run, the engine not reading, no borrowed
// write of an earlier call still going.
bool LinkSession::Borrow(const PreparedCommand& command, int& descriptor) {
  std::lock_guard lock(laneMutex_);
  if (!lane_.open || lane_.lent || lane_.reading || lane_.owed > 0 || lane_.posted > 0 ||
      lane_.fence || lane_.writesIssued != lane_.writesDone) {
    return false;
  }
  const auto clash = [&](const ReplyForm& f) { return reply::Clash(f, command.form()); };
  if (std::ranges::any_of(lane_.fences, clash)) return false;
  descriptor = link_->Descriptor();
  if (descriptor < 0) return false;
  if (!wake_) {
    try {
      wake_.emplace();
    } catch (const std::system_error&) {
      return false;  // no descriptor left: the engine can still do it
    }
  }
  if (lane_.signalled) wake_->Reset();
  lane_.signalled = false;
  lane_.lent = true;
  lane_.engineWoke = false;
  lane_.quiet = false;  // the borrower reads the wire: the engine no longer knows what waits
  lane_.cancel = false;
  lane_.writeError = {};
  lendBase_ = lane_.writesDone;
  announced_ = 0;
  return true;
}

// The command from its first write to its outcome, as the engine runs it; `lost` is set when
// the link failed on the way.
Outcome LinkSession::Exchange(const PreparedCommand& command, Clock::time_point started,
                              int descriptor, std::error_code& lost) {
  writes_ = 0;
  lost = DropStale();
  if (lost) return Abandoned(command, started, lost);
  // A line cut short by the failure is the clearer reason, as in Lost.
  const auto cut = [&] {
    return splitter_.HasPartial() ? make_error_code(Errc::ReplyWithoutLineEnd) : lost;
  };
  for (;;) {
    lost = WriteHere(command);
    if (lost) return Abandoned(command, started, cut());
    std::optional<Outcome> answer;
    const Wait wait = AwaitReply(command, started, descriptor, answer, lost);
    if (answer) return std::move(*answer);
    if (wait == Wait::Cancelled) return Abandoned(command, started, Errc::Cancelled);
    if (wait == Wait::Lost) return Abandoned(command, started, cut());
    if (writes_ >= options_.writesPerCommand) {
      Outcome out = TimedOut(started);
      Settle(command, started, out);
      return out;
    }
  }
}

std::error_code LinkSession::WriteHere(const PreparedCommand& command) {
  ++writes_;
  lastWrite_ = Clock::now();
  {
    std::lock_guard lock(laneMutex_);
    ++lane_.writesIssued;
    lane_.inWrite = true;
  }
  // A short frame nearly always goes at once; the rest of one that does not goes on the strand
  // and its completion wakes this thread.
  link_->Write(command.frame(),
               [self = shared_from_this()](std::error_code e) { self->OnLentWritten(e); });
  int done = 0;
  std::error_code error;
  {
    std::lock_guard lock(laneMutex_);
    lane_.inWrite = false;
    done = static_cast<int>(lane_.writesDone - lendBase_);
    error = lane_.writeError;
  }
  Announce(command, done);
  return error;
}

// Runs where the write ended: inside Write on the borrowing thread, or later on the strand.
void LinkSession::OnLentWritten(std::error_code error) {
  bool lent = false;
  {
    std::lock_guard lock(laneMutex_);
    ++lane_.writesDone;
    lent = lane_.lent;
    if (lent && error && !lane_.writeError) lane_.writeError = error;
    if (lent && !lane_.inWrite) {
      lane_.signalled = true;
      wake_->Set();
    }
  }
  // The lend ended before the write did (its command timed out): the strand has the link back.
  if (!lent && error && error != Errc::Cancelled && !shutdown_ && state_ == State::Open) {
    Lost(error);
  }
}

// The Written and Retried events of the writes that have gone since the last report.
void LinkSession::Announce(const PreparedCommand& command, int done) {
  while (announced_ < done) {
    ++announced_;
    Notify(announced_ == 1 ? ControllerEventKind::Written : ControllerEventKind::Retried,
           command.frame(), {}, announced_);
  }
}

// Waits for the reply to the last write until its reply timeout.
LinkSession::Wait LinkSession::AwaitReply(const PreparedCommand& command, Clock::time_point started,
                                          int descriptor, std::optional<Outcome>& answer,
                                          std::error_code& lost) {
  const auto deadline = lastWrite_ + ReplyTimeout(command);
  for (;;) {
    // Rounded up, so that the wait never ends just before the deadline and polls again at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Wait::TimedOut;
    std::array<platform::PollEntry, 2> fds{{{descriptor, POLLIN, 0}, {wake_->fd(), POLLIN, 0}}};
    const int n = platform::Poll(fds.data(), fds.size(), static_cast<int>(WaitSlice(left).count()));
    if (n < 0 && platform::SocketError() != EINTR) {
      lost = make_error_code(Errc::LinkError);
      return Wait::Lost;
    }
    if (n <= 0) {
      if (Interrupted()) return Wait::Cancelled;
      continue;
    }
    if (fds[1].revents != 0) {
      if (TakeSignal(command, lost)) return Wait::Cancelled;
      if (lost) return Wait::Lost;
    }
    if (fds[0].revents != 0) {
      ReadHere(command, started, answer, lost);
      if (answer) return Wait::Answered;
      if (lost) return Wait::Lost;
    }
  }
}

// Reads what has come until the answer: the lines before it go through the engine's rules, as
// do those after it in the same read (then with no command in flight); later input is the
// engine's again.
void LinkSession::ReadHere(const PreparedCommand& command, Clock::time_point started,
                           std::optional<Outcome>& answer, std::error_code& lost) {
  std::array<char, 1024> buffer{};
  std::error_code error;
  while (!error && !answer) {
    const std::size_t n = link_->ReadSome(buffer, error);
    if (n == 0 && !error) break;
    splitter_.Feed(std::string_view(buffer.data(), n), [&](std::string_view line, bool overlong) {
      const Verdict verdict = Sort(line, overlong, answer ? nullptr : &command);
      if (verdict == Verdict::Ignore) return;
      Outcome out = verdict == Verdict::TooLong ? Failed(Errc::ReplyTooLong, started) : Outcome{};
      if (verdict == Verdict::Answer) {
        command.Check(line, out);
        Notify(ControllerEventKind::Reply, out.reply);
      }
      Settle(command, started, out);
      answer = std::move(out);
    });
  }
  if (error) lost = error;
}

// What woke the borrower: a Disconnect or Shutdown (true), or a write that went or failed.
bool LinkSession::TakeSignal(const PreparedCommand& command, std::error_code& lost) {
  bool cancel = false;
  int done = 0;
  {
    std::lock_guard lock(laneMutex_);
    wake_->Reset();
    lane_.signalled = false;
    cancel = lane_.cancel;
    done = static_cast<int>(lane_.writesDone - lendBase_);
    if (lane_.writeError) lost = lane_.writeError;
  }
  if (!cancel) Announce(command, done);
  return cancel;
}

// The outcome of a command that a failure or a cancellation ended, as FailAll gives it.
Outcome LinkSession::Abandoned(const PreparedCommand& command, Clock::time_point started,
                               std::error_code error) {
  Outcome out = Failed(error, started);
  out.frame = writes_ > 0 ? command.frame() : std::string{};
  out.commandComment = command.comment();
  out.writes = writes_;
  if (error == Errc::ReplyWithoutLineEnd) out.unended = splitter_.Partial();
  ledger_.Ended(command.form(), writes_, false, false, lastWrite_);
  Ledgered();
  return out;
}

// Gives the link back; the strand is asked to run only when it has something to do.
void LinkSession::HandBack(std::error_code lost) {
  bool engine = false;
  {
    std::lock_guard lock(laneMutex_);
    lane_.lent = false;
    if (lost) lane_.open = false;
    engine = lost || lane_.engineWoke || lane_.cancel || lane_.owed > 0 ||
             lane_.writesIssued != lane_.writesDone;
  }
  if (engine) {
    asio::post(strand_, [self = shared_from_this(), lost] { self->AfterLend(lost); });
  }
}

void LinkSession::AfterLend(std::error_code lost) {
  if (lost && !shutdown_ && state_ == State::Open) Lost(lost, true);
  auto deferred = std::move(afterLend_);
  afterLend_.clear();
  for (auto& action : deferred) action();
  if (shutdown_ || state_ != State::Open) return;
  if (!waiting_) WaitForInput();
  StartNext();
}

bool LinkSession::DeferWhileLent(std::function<void()> action) {
  {
    std::lock_guard lock(laneMutex_);
    if (!lane_.lent) return false;
    lane_.open = false;  // no further lend before the action has run
    lane_.cancel = true;
    lane_.signalled = true;
    wake_->Set();
  }
  afterLend_.push_back(std::move(action));
  return true;
}

}  // namespace Tessaran::controller_internal
