#include "tessaran/controller/internal/link_session.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tessaran/controller/internal/event_source.h"

namespace Tessaran::controller_internal {
namespace {

using Clock = std::chrono::steady_clock;

// How long the engine leaves the input wait a borrowed call withdrew: long beside one call, so
// that calls in a row cost it no wake-up; short beside any reconnect or dead-peer bound.
constexpr std::chrono::milliseconds kWatchAfter{20};

std::chrono::microseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

Outcome Done(Clock::time_point started) {
  Outcome out;
  out.accepted = true;
  out.elapsed = Since(started);
  return out;
}

}  // namespace

Outcome LinkSession::Failed(std::error_code error, Clock::time_point started) {
  Outcome out;
  out.error = error;
  out.elapsed = Since(started);
  return out;
}

LinkSession::LinkSession(asio::io_context& context, ControllerOptions options,
                         const LinkFactory& makeLink)
    : strand_(asio::make_strand(context)),
      options_(std::move(options)),
      label_(LinkText(options_)),
      link_(makeLink(strand_)),
      replyTimer_(strand_),
      linkTimer_(strand_),
      exchange_(options_.replyTimeout, options_.writesPerCommand) {}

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
  PostFromHost([self = shared_from_this(), p = std::move(pending)]() mutable {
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
  linkTimer_.cancel();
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
  linkTimer_.expires_after(backoff_);
  linkTimer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
    if (e || self->shutdown_ || self->state_ != State::Backoff) return;
    self->Attempt();
  });
}

void LinkSession::CloseLink() {
  {
    std::lock_guard lock(laneMutex_);
    lane_.open = false;
    lane_.quiet = false;
    AdoptLocked();  // ended below with the rest
  }
  ++generation_;
  ++waitArm_;
  waiting_ = false;
  link_->Close();
  replyTimer_.cancel();
  linkTimer_.cancel();
  timerArmed_ = false;
  timerUntil_.store(Clock::time_point::max());
  connected_.store(false, std::memory_order_release);
}

// `notified`: a borrowed call has reported the failure already.
void LinkSession::Lost(std::error_code cause, bool notified) {
  RunFinished();  // a command a read ended goes before those the loss ends, which came after it
  CloseLink();
  state_ = State::Closed;
  if (!notified) Notify(ControllerEventKind::Failed, {}, cause);
  FailAll(cause);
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
  linkTimer_.cancel();
  const bool wasOpen = state_ != State::Closed;
  CloseLink();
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
  waiting_ = true;
  link_->WaitReadable({shared_from_this(), ++waitArm_});
}

// `arm`: which wait; one of an earlier link, or one a borrower withdrew, may end after a newer
// one began.
void LinkSession::OnReadable(unsigned arm, std::error_code error) {
  if (shutdown_ || arm != waitArm_ || state_ != State::Open) return;
  const unsigned generation = generation_;
  waiting_ = false;
  {
    std::lock_guard lock(laneMutex_);
    if (lane_.handing) {  // the hand-over asks for the wait again once the write is done
      lane_.readPending = true;
      return;
    }
    AdoptLocked();
    // Withdrawn by a borrower (Link::Detach), or input the borrower reads: commands waiting
    // need the wait at once; else it comes back once the calls stop, not between two of them.
    if (lane_.lent || error == Errc::Cancelled) {
      if (lane_.lent || lane_.owed == 0) return Watch();
      return WaitForInput();
    }
    lane_.reading = true;
    lane_.quiet = false;
  }
  inRead_ = true;
  std::optional<Finished> finished;
  finished_ = &finished;
  const bool drained = ReadInput(generation, error);
  finished_ = nullptr;
  inRead_ = false;
  {
    std::lock_guard lock(laneMutex_);
    lane_.reading = false;
    lane_.quiet = drained;
    if (finished) --lane_.owed;  // counted here, not in Finish: one lock less per reply
  }
  // Once the read is over, so that a next command made in it finds the link idle.
  if (finished) finished->done(std::move(finished->outcome));
  if (std::exchange(startAfterRead_, false)) StartNext();
}

void LinkSession::Watch() {
  if (watchArmed_) return;
  watchArmed_ = true;
  linkTimer_.expires_after(kWatchAfter);
  linkTimer_.async_wait([self = shared_from_this(), generation = generation_](
                            const asio::error_code& e) { self->OnWatch(generation, e); });
}

// Waits for input again once no call borrowed the link since the last look. Under laneMutex_,
// so that no borrower takes the link meanwhile.
void LinkSession::OnWatch(unsigned generation, std::error_code error) {
  watchArmed_ = false;
  if (error || shutdown_ || generation != generation_ || state_ != State::Open || waiting_) return;
  std::lock_guard lock(laneMutex_);
  if (lane_.lent || lane_.lends != watchedLends_) {
    watchedLends_ = lane_.lends;
    return Watch();
  }
  WaitForInput();
}

// Waits for input again; true when it read until nothing was left. What a turn leaves the
// next wait finds at once, behind whatever else the engine has to do.
bool LinkSession::ReadInput(unsigned generation, std::error_code error) {
  bool more = true;
  for (std::size_t chunks = 0; !error && more && chunks < kChunksPerTurn; ++chunks) {
    const std::size_t n = Feed(error);
    if (n == 0 && !error) {
      more = false;
      break;
    }
    Run();
    if (generation != generation_) return false;  // a failed write closed the link
    more = MayHaveMore(n, kReadChunk);
  }
  if (error) {
    Lost(error);
    return false;
  }
  WaitForInput();
  return !more;
}

// Completions from here on run at once, as the loss ends the rest in their order.
void LinkSession::RunFinished() {
  std::optional<Finished>* finished = std::exchange(finished_, nullptr);
  if (finished == nullptr || !*finished) return;
  Finished done = std::move(**finished);
  finished->reset();
  Completed(1);
  done.done(std::move(done.outcome));
}

// Whatever is waiting before a write arrived before it, so it cannot answer it. `read`: false
// when the wire was just read empty and nothing has come since, so that a read would find nothing.
std::error_code LinkSession::DropStale(bool read) {
  std::error_code error;
  const std::string waiting = read ? link_->Drain(error) : std::string{};
  exchange_.Stale(waiting, Clock::now());
  return error;
}

std::size_t LinkSession::Feed(std::error_code& error) {
  std::array<char, kReadChunk> buffer{};
  const std::size_t n = link_->ReadSome(buffer, error);
  if (n == 0 && !error) return 0;
  exchange_.Bytes(std::string_view(buffer.data(), n), Clock::now());
  return n;
}

// ---- the exchange's actions ----

// Outside a read nothing follows a completion, which may hand the idle exchange to a thread
// that writes the next command at once (TryWriteHere): the strand then leaves it alone.
void LinkSession::Run() {
  while (auto action = exchange_.Next()) {
    const bool completes = action->kind == Exchange::Action::Kind::Complete;
    Perform(*action);
    if (completes && !inRead_) return;
  }
}

void LinkSession::Perform(Exchange::Action& action) {
  using Kind = Exchange::Action::Kind;
  switch (action.kind) {
    case Kind::Write: {
      // `this`, not a shared pointer: small enough for the handler to need no memory of its own.
      // It runs inside Write, on the strand once the wire takes the rest, or in the link's Close:
      // all while the link, which this session owns, still lives.
      const unsigned serial = exchange_.serial();
      return link_->Write(action.frame,
                          [this, serial](std::error_code e) { OnWritten(serial, e); });
    }
    case Kind::Arm:
      replyDeadline_ = action.deadline;
      return ArmReplyTimer();
    case Kind::Fenced:
      return AfterExchange();
    case Kind::GiveWay:
      return GiveWay(action.write);
    case Kind::Complete:
      return Finish(exchange_.TakeOutcome());
    default:
      return Report(action);
  }
}

// What both drivers report the same way.
void LinkSession::Report(const Exchange::Action& action) {
  using Kind = Exchange::Action::Kind;
  const int id = EventId(action.about, options_);
  switch (action.kind) {
    case Kind::Discard:
      return Notify(ControllerEventKind::Discarded, action.text, {}, 0, action.reason, {}, id);
    case Kind::Reply:
      return Notify(ControllerEventKind::Reply, action.text, {}, 0, DiscardReason::None, {}, id);
    case Kind::Wrote:
      return Notify(action.write == 1 ? ControllerEventKind::Written : ControllerEventKind::Retried,
                    action.about->frame(), {}, action.write, DiscardReason::None, {}, id);
    case Kind::Owed:
      return Ledgered();
    default:
      return;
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

// Starts the command in flight (again, once its fence was answered) or the next in the queue.
// The exchange is the borrower's while the link is lent (and current_ is empty then): it is
// looked at only once current_ or the lane says it is the strand's.
void LinkSession::StartNext() {
  if (state_ != State::Open || (current_ && exchange_.Busy())) return;
  // With nothing queued, a command a thread has handed over is adopted at its reply or timer.
  if (!current_ && queueHead_ == queue_.size()) return;
  bool quiet = false;
  {
    std::lock_guard lock(laneMutex_);
    AdoptLocked();
    if (lane_.lent) return;  // the hand-back starts it
    quiet = lane_.quiet;
  }
  if (current_ && exchange_.Busy()) return;  // the handed command
  if (!waiting_) WaitForInput();  // a borrowed call withdrew it; no call borrows while one is owed
  const std::error_code error = DropStale(!quiet);
  Run();
  if (error) return Lost(error);
  if (!current_) {
    current_ = std::move(queue_[queueHead_++]);
    if (queueHead_ == queue_.size()) {
      queue_.clear();
      queueHead_ = 0;
    }
  }
  if (current_->withdrawn && current_->withdrawn->load(std::memory_order_acquire)) {
    return Finish(Unsent(*current_->command, current_->writes, Errc::Cancelled, current_->started));
  }
  exchange_.Start(*current_->command, current_->started, current_->writes, Clock::now());
  Run();
}

void LinkSession::OnWritten(unsigned serial, std::error_code error) {
  if (shutdown_ || !current_ || serial != exchange_.serial()) return;
  if (error) {
    if (error != Errc::Cancelled) Lost(error);
    return;
  }
  exchange_.Written(serial);
  Run();
}

// One wait serves command after command: a command answered in time leaves it running, and it
// moves only when a deadline comes before the one it waits for. A command then costs no timer
// system call and no cancelled wait.
void LinkSession::ArmReplyTimer() {
  if (timerArmed_ && replyTimer_.expiry() <= replyDeadline_) return;
  timerArmed_ = true;
  timerUntil_.store(replyDeadline_);
  replyTimer_.expires_at(replyDeadline_);
  replyTimer_.async_wait([self = shared_from_this(), arm = ++timerArm_](const asio::error_code& e) {
    self->OnReplyTimer(arm, e);
  });
}

void LinkSession::OnReplyTimer(unsigned arm, std::error_code error) {
  if (error || arm != timerArm_) return;
  timerArmed_ = false;
  timerUntil_.store(Clock::time_point::max());
  Adopt();
  if (shutdown_ || !current_) return;
  exchange_.Timer(Clock::now(), OthersWaiting());
  Run();
}

// On a bus: whether other controllers' commands are queued, so that the one in flight gives way
// before its retry write.
bool LinkSession::OthersWaiting() const {
  const void* owner = current_ ? current_->owner : nullptr;
  return std::any_of(queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_), queue_.end(),
                     [owner](const PendingCommand& p) { return p.owner != owner; });
}

// The other controllers' commands first, each in its order; then the one that gave way, resuming
// after `writes` writes, and its own controller's later ones.
void LinkSession::GiveWay(int writes) {
  const void* owner = current_->owner;
  const auto first = queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_);
  const auto own = std::stable_partition(first, queue_.end(),
                                         [owner](const auto& p) { return p.owner != owner; });
  current_->writes = writes;
  PendingCommand waiting = std::move(*current_);
  current_.reset();
  queue_.insert(own, std::move(waiting));
  StartNext();
}

void LinkSession::Ledgered() {
  const ReplyLedger& ledger = exchange_.ledger();
  const bool owing = ledger.OwingCommands();
  auto fences = ledger.Forms(ReplyLedger::Kind::Fences);
  // Nothing owed, as the lane says already: the end of every answered command.
  if (!owing && fences.empty() && !ledgerShown_) return;
  ledgerShown_ = owing || !fences.empty();
  std::lock_guard lock(laneMutex_);
  lane_.fence = owing;
  lane_.fences = std::move(fences);
}

// Not run here: this may run inside a read, whose remaining lines arrived before the next write
// and must be seen first. Inside a read, the read starts it once it has found nothing left;
// otherwise it is posted.
void LinkSession::AfterExchange() {
  if (inRead_) {
    startAfterRead_ = true;
  } else {
    asio::post(strand_, [self = shared_from_this()] { self->StartNext(); });
  }
}

// Completes the command in flight.
// `outcome` may be the exchange's own, which the next command resets: it is moved out before
// AfterExchange starts one.
void LinkSession::Finish(Outcome&& outcome) {
  if (!current_) return;
  PendingCommand done = std::move(*current_);
  current_.reset();
  // Inside a read only one command can end: the next starts after it.
  if (finished_ != nullptr) {
    finished_->emplace(std::move(done.done), std::move(outcome));  // counted as it runs
    return AfterExchange();
  }
  Outcome out = std::move(outcome);
  Completed(1);
  AfterExchange();
  done.done(std::move(out));
}

Outcome LinkSession::Unsent(const PreparedCommand& command, int writes, std::error_code error,
                            Clock::time_point started) {
  return Unwritten(command, writes, error, Since(started));
}

// Ends the command in flight, then the queue, with `cause` (or the clearer reason the exchange
// gives the command in flight, which the queue shares).
void LinkSession::FailAll(std::error_code cause) {
  const std::error_code error = exchange_.Closed(cause, Clock::now());
  Run();
  std::vector<PendingCommand> all;
  if (current_) all.push_back(std::move(*current_));  // between its fence and its write
  current_.reset();
  for (std::size_t i = queueHead_; i < queue_.size(); ++i) all.push_back(std::move(queue_[i]));
  queue_.clear();
  queueHead_ = 0;
  Completed(all.size());
  for (auto& p : all) p.done(Unsent(*p.command, p.writes, error, p.started));
}

void LinkSession::DoCancel(const void* owner) {
  Adopt();
  std::vector<PendingCommand> mine;
  std::vector<PendingCommand> others;
  for (std::size_t i = queueHead_; i < queue_.size(); ++i) {
    (queue_[i].owner == owner ? mine : others).push_back(std::move(queue_[i]));
  }
  queue_ = std::move(others);
  queueHead_ = 0;
  Completed(mine.size());
  for (auto& p : mine) p.done(Unsent(*p.command, p.writes, Errc::Cancelled, p.started));
  // Its reply may still come; the next command's form check discards it.
  if (!current_ || current_->owner != owner) return;
  const PendingCommand& p = *current_;
  if (!exchange_.Busy()) return Finish(Unsent(*p.command, p.writes, Errc::Cancelled, p.started));
  exchange_.Cancel(Clock::now());
  Run();
}

// ---- events ----

void LinkSession::Notify(ControllerEventKind kind, std::string_view text, std::error_code error,
                         int write, DiscardReason discard, std::chrono::milliseconds delay,
                         std::optional<int> id) {
  if (shutdown_ || !options_.observer) return;
  ControllerEvent event;
  event.kind = kind;
  event.text = text;
  event.error = error;
  event.write = write;
  event.discard = discard;
  event.delay = delay;
  event.controller = label_;
  event.id = id ? *id : EventId(current_ ? current_->command.get() : nullptr, options_);
  options_.observer->OnEvent(event);
}

}  // namespace Tessaran::controller_internal
