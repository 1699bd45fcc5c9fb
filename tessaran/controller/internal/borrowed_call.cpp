// A blocking call that runs on the calling thread: LinkSession::TryRunHere and its helpers.
//
// The calling thread borrows the idle link and drives the session's Exchange itself: it writes
// what the exchange says, polls the link for input until the deadline the exchange gives, and
// feeds it what came, the timer's expiry and the link's failure. Every rule of the exchange
// (retries, stale input, attribution, the debt of retry replies) is the exchange's, as on the
// strand. Then it hands the link back; the engine runs what was queued meanwhile, and waits for
// input again at its next command or once the calls stop. A Disconnect or Shutdown during the
// lend sets the wake event, and the call ends as cancelled; so it does when the caller's
// CallScope says stop (interruptible_wait.h).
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
    out = RunHere(*command, started, descriptor, lost);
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
bool LinkSession::IdleFor(const PreparedCommand& command) const {
  if (!lane_.open || lane_.lent || lane_.reading || lane_.owed > 0 || lane_.posted > 0 ||
      lane_.fence || lane_.writesIssued != lane_.writesDone) {
    return false;
  }
  const auto clash = [&](const ReplyForm& f) { return reply::Clash(f, command.form()); };
  return !std::ranges::any_of(lane_.fences, clash);
}

bool LinkSession::Borrow(const PreparedCommand& command, int& descriptor) {
  std::lock_guard lock(laneMutex_);
  if (!IdleFor(command)) return false;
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
  ++lane_.lends;
  lane_.quiet = false;  // the borrower reads the wire: the engine no longer knows what waits
  lane_.cancel = false;
  lane_.writeError = {};
  lendBase_ = lane_.writesDone;
  announced_ = 0;
  link_->Detach();  // its reply wakes this thread alone
  return true;
}

// The command from its first write to its outcome, by the exchange's rules; `lost` is set when
// the link failed on the way.
Outcome LinkSession::RunHere(const PreparedCommand& command, Clock::time_point started,
                             int descriptor, std::error_code& lost) {
  std::optional<Outcome> answer;
  while (!answer) {
    if (!exchange_.Busy()) {  // not begun yet, or its fence was answered
      if (!lost) lost = Begin(command, started, answer);
      if (lost) answer = Unsent(command, 0, lost, started);
    } else if (lost) {
      exchange_.Closed(lost, Clock::now());
    } else {
      Await(descriptor, answer, lost);
    }
    RunLent(answer, lost);
  }
  return std::move(*answer);
}

// What waits came before the command's write, and cannot answer it.
std::error_code LinkSession::Begin(const PreparedCommand& command, Clock::time_point started,
                                   std::optional<Outcome>& answer) {
  std::error_code lost;
  const std::error_code stale = DropStale();
  RunLent(answer, lost);
  if (stale) return stale;
  exchange_.Start(command, started, 0, Clock::now());
  return lost;
}

// Waits for what comes next and tells the exchange.
void LinkSession::Await(int descriptor, std::optional<Outcome>& answer, std::error_code& lost) {
  switch (AwaitInput(descriptor)) {
    case Wait::TimedOut:
      return exchange_.Timer(Clock::now());
    case Wait::Readable:
      return ReadHere(answer, lost);
    case Wait::Signalled:
      if (TakeSignal(lost)) exchange_.Closed(Errc::Cancelled, Clock::now());
      return;
    case Wait::Interrupted:  // the link stays: the command's reply is owed
      return exchange_.Cancel(Clock::now());
    case Wait::Lost:
      lost = make_error_code(Errc::LinkError);
      return;
  }
}

// A lend needs no fence and never gives way, so only these actions come.
void LinkSession::RunLent(std::optional<Outcome>& answer, std::error_code& lost) {
  using Kind = Exchange::Action::Kind;
  while (auto action = exchange_.Next()) {
    if (action->kind == Kind::Write) {
      WriteHere(action->frame, lost);
    } else if (action->kind == Kind::Arm) {
      lentDeadline_ = action->deadline;
    } else if (action->kind == Kind::Complete) {
      answer = exchange_.TakeOutcome();
    } else {
      Report(*action);
    }
  }
}

void LinkSession::WriteHere(std::string_view frame, std::error_code& lost) {
  Announce(LentWrite(frame, lost));
}

// A short frame nearly always goes at once; the rest of one that does not goes on the strand
// and its completion wakes a borrower.
int LinkSession::LentWrite(std::string_view frame, std::error_code& lost) {
  {
    std::lock_guard lock(laneMutex_);
    ++lane_.writesIssued;
    lane_.inWrite = true;
  }
  // `this`: the handler runs inside Write or on the strand, while the link this session owns
  // lives (its Close runs what is pending).
  link_->Write(frame, [this](std::error_code e) { OnLentWritten(e); });
  std::lock_guard lock(laneMutex_);
  lane_.inWrite = false;
  if (lane_.writeError) lost = lane_.writeError;
  return static_cast<int>(lane_.writesDone - lendBase_);
}

// Runs where the write ended: inside Write on the borrowing thread, or later on the strand.
void LinkSession::OnLentWritten(std::error_code error) {
  bool lent = false;
  {
    std::lock_guard lock(laneMutex_);
    ++lane_.writesDone;
    lent = lane_.lent;
    if (lent && error && !lane_.writeError) lane_.writeError = error;
    if (lent && !lane_.inWrite && wake_) {  // a handing thread has none and does not wait
      lane_.signalled = true;
      wake_->Set();
    }
  }
  // The lend ended before the write did (its command timed out): the strand has the link back.
  if (!lent && error && error != Errc::Cancelled && !shutdown_ && state_ == State::Open) {
    Lost(error);
  }
}

// The writes that have gone since the last report.
void LinkSession::Announce(int done) {
  while (announced_ < done) {
    ++announced_;
    exchange_.Written(exchange_.serial());
  }
}

// Waits for input until the reply timeout of the last write, for the wake event, or until the
// caller's CallScope says stop.
LinkSession::Wait LinkSession::AwaitInput(int descriptor) {
  for (;;) {
    // Rounded up, so that the wait never ends just before the deadline and polls again at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(lentDeadline_ - Clock::now());
    if (left.count() <= 0) return Wait::TimedOut;
    std::array<platform::PollEntry, 2> fds{{{descriptor, POLLIN, 0}, {wake_->fd(), POLLIN, 0}}};
    const int n = platform::Poll(fds.data(), fds.size(), static_cast<int>(WaitSlice(left).count()));
    if (n < 0 && platform::SocketError() != EINTR) return Wait::Lost;
    if (n <= 0) {
      if (Interrupted()) return Wait::Interrupted;
      continue;
    }
    if (fds[1].revents != 0) return Wait::Signalled;
    if (fds[0].revents != 0) return Wait::Readable;
  }
}

// Reads what has come until the answer: the lines after it in the same read go through the
// rules with no command in flight; later input is the engine's again.
void LinkSession::ReadHere(std::optional<Outcome>& answer, std::error_code& lost) {
  std::error_code error;
  while (!error && !answer && Feed(error)) RunLent(answer, lost);
  if (error) lost = error;
}

// What woke the borrower: a Disconnect or Shutdown (true), or a write that went or failed.
bool LinkSession::TakeSignal(std::error_code& lost) {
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
  if (!cancel) Announce(done);
  return cancel;
}

// Gives the link back; the strand is asked to run only when it has something to do.
void LinkSession::HandBack(std::error_code lost) {
  bool engine = false;
  {
    std::lock_guard lock(laneMutex_);
    lane_.lent = false;
    if (lost) lane_.open = false;
    engine = lost || lane_.cancel || lane_.owed > 0 || lane_.writesIssued != lane_.writesDone;
  }
  if (engine) {
    asio::post(strand_, [self = shared_from_this(), lost] { self->AfterLend(lost); });
  }
}

void LinkSession::AfterLend(std::error_code lost) {
  Adopt();  // a handed command whose reply timer must move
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
    if (wake_) {  // a handing thread has none: its hand-over sees `cancel`
      lane_.signalled = true;
      wake_->Set();
    }
  }
  afterLend_.push_back(std::move(action));
  return true;
}

}  // namespace Tessaran::controller_internal
