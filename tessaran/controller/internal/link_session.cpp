#include "tessaran/controller/internal/link_session.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tessaran/controller/internal/event_source.h"
#include "tessaran/transport/internal/stale_input.h"

namespace Tessaran::controller_internal {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::microseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

Outcome Done(Clock::time_point started) {
  Outcome out;
  out.accepted = true;
  out.elapsed = Since(started);
  return out;
}

DiscardReason ReasonFor(Mismatch m) {
  switch (m) {
    case Mismatch::Channel:
      return DiscardReason::WrongChannel;
    case Mismatch::Id:
      return DiscardReason::WrongId;
    default:  // another length, or an acceptance without its command's data
      return DiscardReason::WrongForm;
  }
}

}  // namespace

Outcome LinkSession::Failed(std::error_code error, Clock::time_point started) {
  Outcome out;
  out.error = error;
  out.elapsed = Since(started);
  return out;
}

Outcome LinkSession::TimedOut(Clock::time_point started) const {
  // Bytes without a line end since the first write say more than silence would.
  Outcome out = Failed(Errc::Timeout, started);
  if (splitter_.Overlong()) {
    out.error = Errc::ReplyTooLong;
  } else if (splitter_.HasPartial()) {
    out.error = Errc::ReplyWithoutLineEnd;
    out.unended = splitter_.Partial();
  }
  // The texts the library's reply check gives a reply that never came.
  out.comment = "시간";
  out.decision = "×";
  return out;
}

LinkSession::LinkSession(asio::io_context& context, ControllerOptions options,
                         const LinkFactory& makeLink)
    : strand_(asio::make_strand(context)),
      options_(std::move(options)),
      label_(LinkText(options_)),
      link_(makeLink(strand_)),
      replyTimer_(strand_),
      backoffTimer_(strand_) {}

// The entry points count what they post, so that a blocking call made after them does not
// borrow the link before they have run.
void LinkSession::Connect(Completion<Outcome> done) {
  Posted();
  asio::post(strand_, [self = shared_from_this(), done = std::move(done)]() mutable {
    self->Ran();
    self->DoConnect(std::move(done));
  });
}

void LinkSession::Disconnect(Completion<Outcome> done) {
  Posted();
  asio::post(strand_, [self = shared_from_this(), done = std::move(done)]() mutable {
    self->Ran();
    self->DoDisconnect(done, false);
  });
}

void LinkSession::Relink(LinkFactory makeLink, Completion<Outcome> done) {
  Posted();
  asio::post(strand_, [self = shared_from_this(), makeLink = std::move(makeLink),
                       done = std::move(done)]() mutable {
    self->Ran();
    auto reopen = [self, makeLink = std::move(makeLink),
                   done = std::move(done)](const Outcome&) mutable {
      self->link_ = makeLink(self->strand_);
      self->DoConnect(std::move(done));
    };
    self->DoDisconnect(std::move(reopen), false);
  });
}

void LinkSession::Submit(PendingCommand pending) {
  {
    std::lock_guard lock(laneMutex_);
    ++lane_.owed;
  }
  asio::post(strand_, [self = shared_from_this(), p = std::move(pending)]() mutable {
    self->DoSubmit(std::move(p));
  });
}

void LinkSession::Shutdown(std::function<void()> finished) {
  Posted();
  asio::post(strand_, [self = shared_from_this(), finished = std::move(finished)]() mutable {
    self->Ran();
    self->DoShutdown(std::move(finished));
  });
}

void LinkSession::Cancel(const void* owner, std::function<void()> finished) {
  Posted();
  asio::post(strand_, [self = shared_from_this(), owner, finished = std::move(finished)] {
    self->Ran();
    if (!self->shutdown_) self->DoCancel(owner);
    if (finished) finished();
  });
}

void LinkSession::DoShutdown(std::function<void()> finished) {
  if (DeferWhileLent([self = shared_from_this(), finished]() mutable {
        self->DoShutdown(std::move(finished));
      })) {
    return;
  }
  if (!shutdown_) DoDisconnect({}, true);
  shutdown_ = true;
  if (finished) finished();
}

void LinkSession::Posted() {
  std::lock_guard lock(laneMutex_);
  ++lane_.posted;
}

void LinkSession::Ran() {
  std::lock_guard lock(laneMutex_);
  --lane_.posted;
}

void LinkSession::Completed(std::size_t commands) {
  std::lock_guard lock(laneMutex_);
  lane_.owed -= commands;
}

// ---- connection ----

void LinkSession::DoConnect(Completion<Outcome> done) {
  if (shutdown_) return;
  if (state_ == State::Open) {
    if (done) done(Done(Clock::now()));
    return;
  }
  wanted_ = true;
  if (done) connectWaiters_.push_back(std::move(done));
  if (state_ == State::Connecting) return;
  backoffTimer_.cancel();
  Attempt();
}

void LinkSession::Attempt() {
  state_ = State::Connecting;
  connectStarted_ = Clock::now();
  const unsigned generation = ++generation_;
  link_->Open([self = shared_from_this(), generation](std::error_code error) {
    self->OnOpened(generation, error);
  });
}

void LinkSession::OnOpened(unsigned generation, std::error_code error) {
  if (shutdown_ || generation != generation_ || state_ != State::Connecting) return;
  auto waiters = std::move(connectWaiters_);
  connectWaiters_.clear();
  Outcome out = error ? Failed(error, connectStarted_) : Done(connectStarted_);
  if (error) {
    state_ = State::Closed;
    Notify(ControllerEventKind::Failed, {}, error);
    // A first attempt too: a station may start before its controllers are switched on.
    if (wanted_ && options_.reconnect) ScheduleReconnect(error);
  } else {
    state_ = State::Open;
    backoff_ = {};
    ledger_.Clear();
    Ledgered();
    splitter_.Clear();
    connected_.store(true, std::memory_order_release);
    Notify(ControllerEventKind::Connected);
    WaitForInput();
    std::lock_guard lock(laneMutex_);
    lane_.open = true;  // from now on a blocking call may borrow the link
    lane_.cancel = false;
  }
  for (auto& w : waiters) w(out);
}

void LinkSession::ScheduleReconnect(std::error_code cause) {
  const auto lo = std::max(options_.reconnectDelayMin, std::chrono::milliseconds(1));
  backoff_ = backoff_.count() == 0 ? lo : std::min(backoff_ * 2, options_.reconnectDelayMax);
  backoff_ = std::max(backoff_, lo);
  state_ = State::Backoff;
  Notify(ControllerEventKind::Reconnecting, {}, cause, 0, DiscardReason::None, backoff_);
  backoffTimer_.expires_after(backoff_);
  backoffTimer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
    if (e || self->shutdown_ || self->state_ != State::Backoff) return;
    self->Attempt();
  });
}

void LinkSession::CloseLink() {
  {
    std::lock_guard lock(laneMutex_);
    lane_.open = false;
    lane_.quiet = false;
  }
  ++generation_;
  waiting_ = false;
  link_->Close();
  replyTimer_.cancel();
  timerArmed_ = false;
  connected_.store(false, std::memory_order_release);
}

// `notified`: a borrowed call has reported the failure already.
void LinkSession::Lost(std::error_code cause, bool notified) {
  // A line cut short by the close is the clearer reason for the command that waited for it.
  const bool cut = splitter_.HasPartial() && current_.has_value();
  std::string unended(cut ? splitter_.Partial() : std::string_view{});
  CloseLink();
  splitter_.Clear();
  state_ = State::Closed;
  if (!notified) Notify(ControllerEventKind::Failed, {}, cause);
  FailAll(cut ? make_error_code(Errc::ReplyWithoutLineEnd) : cause, std::move(unended));
  if (wanted_ && options_.reconnect && !shutdown_) ScheduleReconnect(cause);
}

void LinkSession::DoDisconnect(const Completion<Outcome>& done, bool quiet) {
  if (shutdown_) return;
  if (DeferWhileLent(
          [self = shared_from_this(), done, quiet] { self->DoDisconnect(done, quiet); })) {
    return;
  }
  const auto started = Clock::now();
  wanted_ = false;
  backoff_ = {};
  backoffTimer_.cancel();
  const bool wasOpen = state_ != State::Closed;
  CloseLink();
  splitter_.Clear();
  state_ = State::Closed;
  auto waiters = std::move(connectWaiters_);
  connectWaiters_.clear();
  if (wasOpen && !quiet) Notify(ControllerEventKind::Disconnected);
  FailAll(Errc::Cancelled);
  for (auto& w : waiters) w(Failed(Errc::Cancelled, connectStarted_));
  if (done) done(Done(started));
}

// ---- input ----

void LinkSession::WaitForInput() {
  const unsigned generation = generation_;
  waiting_ = true;
  link_->WaitReadable([self = shared_from_this(), generation](std::error_code error) {
    self->OnReadable(generation, error);
  });
}

void LinkSession::OnReadable(unsigned generation, std::error_code error) {
  if (shutdown_ || generation != generation_ || state_ != State::Open) return;
  waiting_ = false;
  {
    std::lock_guard lock(laneMutex_);
    if (lane_.lent) {
      lane_.engineWoke = true;  // the borrower reads it; the engine waits again after the lend
      return;
    }
    lane_.reading = true;
    lane_.quiet = false;
  }
  inRead_ = true;
  const bool drained = ReadInput(generation, error);
  inRead_ = false;
  {
    std::lock_guard lock(laneMutex_);
    lane_.reading = false;
    lane_.quiet = drained;
  }
  if (std::exchange(startAfterRead_, false)) StartNext();
}

// True when it read until nothing was left and waits for input again.
bool LinkSession::ReadInput(unsigned generation, std::error_code error) {
  std::array<char, 1024> buffer{};
  while (!error) {
    const std::size_t n = link_->ReadSome(buffer, error);
    if (n == 0 && !error) break;
    splitter_.Feed(std::string_view(buffer.data(), n),
                   [this](std::string_view line, bool overlong) { OnLine(line, overlong); });
    if (generation != generation_) return false;  // a completion closed or reopened the link
  }
  if (error) {
    Lost(error);
    return false;
  }
  WaitForInput();
  return true;
}

bool LinkSession::TakeAsDebt(std::string_view line) {
  if (!ledger_.TakeDebt(line, Clock::now())) return false;
  Ledgered();
  Discard(DiscardReason::RetryReply, line);
  return true;
}

// Reports what `line` is not; `command` is the one in flight, if any.
LinkSession::Verdict LinkSession::Sort(std::string_view line, bool overlong,
                                       const PreparedCommand* command) {
  if (overlong) {
    Discard(DiscardReason::Overlong, line);
    return command && !fencing_ ? Verdict::TooLong : Verdict::Ignore;
  }
  if (TakeAsDebt(line)) return Verdict::Ignore;
  if (!command) {
    Discard(DiscardReason::Unsolicited, line);
    return Verdict::Ignore;
  }
  // Only the fence's acceptance answers it; whatever comes before is late.
  if (fencing_ &&
      (reply::Letter(line) != 'O' || reply::Classify(command->form(), line) != Mismatch::None)) {
    Discard(DiscardReason::LateReply, line);
    return Verdict::Ignore;
  }
  if (const Mismatch m = reply::Classify(command->form(), line); m != Mismatch::None) {
    Discard(ReasonFor(m), line);
    return Verdict::Ignore;
  }
  return Verdict::Answer;
}

void LinkSession::OnLine(std::string_view line, bool overlong) {
  switch (Sort(line, overlong, current_ ? current_->command.get() : nullptr)) {
    case Verdict::Ignore:
      return;
    case Verdict::TooLong:
      return Finish(Failed(Errc::ReplyTooLong, current_->started));
    case Verdict::Answer: {
      Outcome out;
      current_->command->Check(line, out);
      if (!fencing_) Notify(ControllerEventKind::Reply, out.reply);
      return Finish(std::move(out));
    }
  }
}

// ---- commands ----

void LinkSession::DoSubmit(PendingCommand pending) {
  if (shutdown_) return;
  if (state_ != State::Open) {
    auto done = std::move(pending.done);
    Completed(1);
    done(Failed(Errc::NotConnected, pending.started));
    return;
  }
  queue_.push_back(std::move(pending));
  if (!current_) StartNext();
}

void LinkSession::StartNext() {
  if (current_ || queueHead_ == queue_.size() || state_ != State::Open) return;
  bool quiet = false;
  {
    std::lock_guard lock(laneMutex_);
    if (lane_.lent) return;  // the hand-back starts it
    quiet = lane_.quiet;
  }
  if (const std::error_code error = DropStale(!quiet)) return Lost(error);
  const auto& next = queue_[queueHead_];
  const bool withdrawn = next.withdrawn && next.withdrawn->load(std::memory_order_acquire);
  if (!withdrawn && !std::exchange(fenceAnswered_, false) && ledger_.NeedsFence(*next.command)) {
    return StartFence();
  }
  current_ = std::move(queue_[queueHead_++]);
  if (queueHead_ == queue_.size()) {
    queue_.clear();
    queueHead_ = 0;
  }
  if (withdrawn) return Withdraw();
  ++serial_;
  writes_ = current_->writes;
  WriteCurrent();
}

// Whatever is waiting before a write arrived before it, so it cannot answer it: whole lines go
// through the usual rules (they may be replies still owed), the rest is dropped. `read`: false
// when the wire was just read empty and nothing has come since, so that a read would find nothing.
std::error_code LinkSession::DropStale(bool read) {
  std::error_code error;
  const std::string waiting = read ? link_->Drain(error) : std::string{};
  const std::string partial =
      transport::DropStaleInput(splitter_, waiting, [this](std::string_view line, bool overlong) {
        if (!TakeAsDebt(line)) {
          Discard(overlong ? DiscardReason::Overlong : DiscardReason::StaleInput, line);
        }
      });
  if (!partial.empty()) {
    Discard(DiscardReason::StaleInput, partial);
  }
  return error;
}

void LinkSession::WriteCurrent() {
  const unsigned serial = serial_;
  ++writes_;
  lastWrite_ = Clock::now();
  // The timer first: the write may complete, or fail and end the command, before it returns.
  replyDeadline_ = lastWrite_ + ReplyTimeout(*current_->command);
  ArmReplyTimer();
  // `this`, not a shared pointer: small enough for the handler to need no memory of its own. It
  // runs inside Write, on the strand once the wire takes the rest, or in the link's Close: all
  // while the link, which this session owns, still lives.
  link_->Write(current_->command->frame(),
               [this, serial](std::error_code e) { OnWritten(serial, e); });
}

void LinkSession::OnWritten(unsigned serial, std::error_code error) {
  if (shutdown_ || serial != serial_ || !current_) return;
  if (error) {
    if (error != Errc::Cancelled) Lost(error);
    return;
  }
  if (fencing_) return;
  Notify(writes_ == 1 ? ControllerEventKind::Written : ControllerEventKind::Retried,
         current_->command->frame(), {}, writes_);
}

// One wait serves command after command: a command answered in time leaves it running, and it
// moves only when a deadline comes before the one it waits for. A command then costs no timer
// system call and no cancelled wait.
void LinkSession::ArmReplyTimer() {
  if (timerArmed_ && replyTimer_.expiry() <= replyDeadline_) return;
  timerArmed_ = true;
  replyTimer_.expires_at(replyDeadline_);
  replyTimer_.async_wait([self = shared_from_this(), arm = ++timerArm_](const asio::error_code& e) {
    self->OnReplyTimer(arm, e);
  });
}

void LinkSession::OnReplyTimer(unsigned arm, std::error_code error) {
  if (error || arm != timerArm_) return;
  timerArmed_ = false;
  if (shutdown_ || !current_) return;
  if (Clock::now() < replyDeadline_) return ArmReplyTimer();  // set for an earlier write
  OnReplyTimeout();
}

void LinkSession::OnReplyTimeout() {
  if (writes_ < options_.writesPerCommand) {
    if (!fencing_ && GiveWay()) return;
    return WriteCurrent();
  }
  Finish(TimedOut(current_->started));
}

bool LinkSession::GiveWay() {
  const void* owner = current_->owner;
  const auto first = queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_);
  // The other controllers' commands first, each in its order; then this one and its own later.
  const auto own = std::stable_partition(first, queue_.end(),
                                         [owner](const auto& p) { return p.owner != owner; });
  if (own == first) return false;
  current_->writes = writes_;
  PendingCommand waiting = std::move(*current_);
  current_.reset();
  ++serial_;
  queue_.insert(own, std::move(waiting));
  StartNext();
  return true;
}

// The fence goes to the next command's controller; it is not a command of the host's, so it is
// not counted as owed to the lane.
void LinkSession::StartFence() {
  auto fence = queue_[queueHead_].command->Fence(ledger_.Forms(ReplyLedger::Kind::Avoid),
                                                 ledger_.Forms(ReplyLedger::Kind::Reusable));
  if (!fence) {  // a series without any query: nothing to fence with
    fenceAnswered_ = true;
    return StartNext();
  }
  current_ = PendingCommand{};
  current_->command = std::move(fence);
  current_->done = [self = shared_from_this()](const Outcome& out) { self->Fenced(out); };
  fencing_ = true;
  ++serial_;
  writes_ = 0;
  WriteCurrent();
}

void LinkSession::Fenced(const Outcome& outcome) {
  if (outcome.accepted || queueHead_ == queue_.size() || outcome.error == Errc::Cancelled) return;
  PendingCommand next = std::move(queue_[queueHead_++]);
  if (queueHead_ == queue_.size()) {
    queue_.clear();
    queueHead_ = 0;
  }
  Outcome out = TimedOut(next.started);
  out.commandComment = next.command->comment();
  Completed(1);
  next.done(std::move(out));
}

void LinkSession::Ledgered() {
  const bool owing = ledger_.OwingCommands();
  auto fences = ledger_.Forms(ReplyLedger::Kind::Fences);
  std::lock_guard lock(laneMutex_);
  lane_.fence = owing;
  lane_.fences = std::move(fences);
}

// Completes the command in flight.
void LinkSession::Finish(Outcome outcome) {
  if (!current_) return;
  PendingCommand done = std::move(*current_);
  current_.reset();
  ++serial_;
  const bool fence = std::exchange(fencing_, false);
  fenceAnswered_ = fence && outcome.accepted;
  Settle(*done.command, done.started, outcome, fence);
  if (!fence) Completed(1);
  // Not called here: this may run inside the splitter, whose remaining lines arrived before the
  // next command is written and must be seen first. Inside a read, the read starts it once it
  // has found nothing left; otherwise it is posted.
  if (inRead_) {
    startAfterRead_ = true;
  } else {
    asio::post(strand_, [self = shared_from_this()] { self->StartNext(); });
  }
  done.done(std::move(outcome));
}

// Ends the command just taken from the queue, which its caller withdrew before it was written.
void LinkSession::Withdraw() {
  PendingCommand withdrawn = std::move(*current_);
  current_.reset();
  Completed(1);
  Outcome out = Failed(Errc::Cancelled, withdrawn.started);
  out.commandComment = withdrawn.command->comment();
  asio::post(strand_, [self = shared_from_this()] { self->StartNext(); });
  withdrawn.done(std::move(out));
}

// Fills in what every finished command reports; the replies its retry writes may still get
// become a debt.
void LinkSession::Settle(const PreparedCommand& command, Clock::time_point started,
                         Outcome& outcome, bool fence) {
  outcome.frame = command.frame();
  outcome.commandComment = command.comment();
  outcome.writes = writes_;
  outcome.elapsed = Since(started);
  // A line too long to read was the reply all the same.
  const bool answered = !outcome.reply.empty() || outcome.error == Errc::ReplyTooLong;
  const auto until = lastWrite_ + ReplyTimeout(command) * options_.writesPerCommand;
  if (fence && outcome.accepted) {
    ledger_.Fenced(command.form(), writes_, until);
  } else {
    ledger_.Ended(command.form(), writes_, answered, fence, until);
  }
  Ledgered();
}

void LinkSession::FailAll(std::error_code error, std::string unended) {
  std::vector<PendingCommand> all;
  const bool inFlight = current_.has_value();
  const bool fence = std::exchange(fencing_, false);
  if (current_) {
    all.push_back(std::move(*current_));
    current_.reset();
    ++serial_;
  }
  for (std::size_t i = queueHead_; i < queue_.size(); ++i) all.push_back(std::move(queue_[i]));
  queue_.clear();
  queueHead_ = 0;
  ledger_.Clear();
  Ledgered();
  Completed(all.size() - (fence ? 1 : 0));
  const int writes = writes_;
  for (std::size_t i = 0; i < all.size(); ++i) {
    Outcome out = Failed(error, all[i].started);
    out.frame = i == 0 && inFlight && writes > 0 ? all[i].command->frame() : std::string{};
    out.commandComment = all[i].command->comment();
    if (i == 0 && inFlight) {
      out.writes = writes;
      out.unended = std::exchange(unended, {});
    } else if (all[i].writes > 0) {  // it gave way to another controller's command
      out.writes = all[i].writes;
      out.frame = all[i].command->frame();
    }
    all[i].done(std::move(out));
  }
}

void LinkSession::DoCancel(const void* owner) {
  std::vector<PendingCommand> mine;
  std::vector<PendingCommand> others;
  for (std::size_t i = queueHead_; i < queue_.size(); ++i) {
    (queue_[i].owner == owner ? mine : others).push_back(std::move(queue_[i]));
  }
  queue_ = std::move(others);
  queueHead_ = 0;
  Completed(mine.size());
  for (auto& p : mine) {
    Outcome out = Failed(Errc::Cancelled, p.started);
    out.commandComment = p.command->comment();
    p.done(std::move(out));
  }
  // Its reply may still come; the next command's form check discards it.
  if (current_ && current_->owner == owner) Finish(Failed(Errc::Cancelled, current_->started));
}

// ---- events ----

void LinkSession::Notify(ControllerEventKind kind, std::string_view text, std::error_code error,
                         int write, DiscardReason discard, std::chrono::milliseconds delay) {
  if (shutdown_ || !options_.observer) return;
  ControllerEvent event;
  event.kind = kind;
  event.text = text;
  event.error = error;
  event.write = write;
  event.discard = discard;
  event.delay = delay;
  event.controller = label_;
  event.id = EventId(current_ ? current_->command.get() : nullptr, options_);
  options_.observer->OnEvent(event);
}

void LinkSession::Discard(DiscardReason reason, std::string_view text) {
  Notify(ControllerEventKind::Discarded, text, {}, 0, reason);
}

}  // namespace Tessaran::controller_internal
