#include "tessaran/controller/internal/exchange.h"

#include <utility>

#include "tessaran/transport/internal/stale_input.h"

namespace Tessaran::controller_internal {
namespace {

using Clock = Exchange::Clock;

std::chrono::microseconds Between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from);
}

Outcome Failed(std::error_code error, std::chrono::microseconds elapsed) {
  Outcome out;
  out.error = error;
  out.elapsed = elapsed;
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

Outcome Unwritten(const PreparedCommand& command, int writes, std::error_code error,
                  std::chrono::microseconds elapsed) {
  Outcome out = Failed(error, elapsed);
  out.commandComment = command.comment();
  if (writes > 0) {
    out.frame = command.frame();
    out.writes = writes;
  }
  return out;
}

// ---- events ----

void Exchange::Stale(std::string_view bytes, Clock::time_point now) {
  now_ = now;
  const std::string partial =
      transport::DropStaleInput(splitter_, bytes, [this](std::string_view line, bool overlong) {
        const DiscardReason reason = overlong ? DiscardReason::Overlong : DiscardReason::StaleInput;
        if (!TakeDebt(line)) Discard(reason, line);
      });
  if (!partial.empty()) Discard(DiscardReason::StaleInput, partial);
}

void Exchange::Start(const PreparedCommand& command, Clock::time_point started, int writes,
                     Clock::time_point now) {
  now_ = now;
  ++serial_;
  command_ = &command;
  started_ = started;
  priorWrites_ = writes;
  if (!std::exchange(fenceAnswered_, false) && Guard(command, now)) return;
  phase_ = Phase::Command;
  writes_ = wrote_ = writes;
  WriteOnce(now);
}

bool Exchange::Guard(const PreparedCommand& command, Clock::time_point now) {
  // Each turn either settles it or drops an owed reply.
  while (ledger_.NeedsFence(command)) {
    auto [fence, lapse] = command.Fence(ledger_.Forms(ReplyLedger::Kind::Avoid),
                                        ledger_.Forms(ReplyLedger::Kind::Reusable));
    if (!lapse) {
      fence_ = std::move(fence);
      if (!fence_) return false;  // a series without any query: nothing to fence with
      phase_ = Phase::Fence;
      writes_ = wrote_ = 0;
      WriteOnce(now);
      return true;
    }
    if (!ledger_.Lapse(now)) {
      phase_ = Phase::Lapse;
      writes_ = wrote_ = 0;
      deadline_ = ledger_.LastUntil();
      Arm(now);
      return true;
    }
    Push(Action::Kind::Owed);
  }
  return false;
}

// The fence is written and answered without events of its own.
void Exchange::Written(unsigned serial) {
  if (serial != serial_ || phase_ != Phase::Command || wrote_ >= writes_) return;
  Push(Action::Kind::Wrote).write = ++wrote_;
}

void Exchange::Bytes(std::string_view bytes, Clock::time_point now) {
  now_ = now;
  splitter_.Feed(bytes, [this](std::string_view line, bool overlong) { OnLine(line, overlong); });
}

void Exchange::Timer(Clock::time_point now, bool giveWay) {
  now_ = now;
  if (phase_ == Phase::Idle) return;
  if (now < deadline_) return Arm(now);  // the driver's timer was set for an earlier write
  if (phase_ == Phase::Lapse) {          // the command starts again, with nothing owed left to fear
    phase_ = Phase::Idle;
    ++serial_;
    Push(Action::Kind::Fenced);
    return;
  }
  if (writes_ < writesPerCommand_) {
    if (phase_ == Phase::Command && giveWay) {
      phase_ = Phase::Idle;
      ++serial_;
      Push(Action::Kind::GiveWay).write = writes_;
      return;
    }
    return WriteOnce(now);
  }
  if (phase_ == Phase::Fence) return FenceFailed(false);
  End(TimedOut());
}

void Exchange::Cancel(Clock::time_point now) {
  now_ = now;
  if (phase_ == Phase::Command) return End(Failed(Errc::Cancelled, {}));
  if (phase_ == Phase::Idle) return;
  OwePriorWrites();
  if (phase_ == Phase::Fence) {
    ledger_.Ended(fence_->form(), writes_, false, true, Until());
    Push(Action::Kind::Owed);
  }
  Complete(Unwritten(*command_, priorWrites_, Errc::Cancelled, Between(started_, now)));
}

std::error_code Exchange::Closed(std::error_code cause, Clock::time_point now) {
  now_ = now;
  const bool cut = phase_ != Phase::Idle && cause != Errc::Cancelled && splitter_.HasPartial();
  const std::error_code error = cut ? make_error_code(Errc::ReplyWithoutLineEnd) : cause;
  if (phase_ == Phase::Command) {
    Outcome out = Unwritten(*command_, writes_, error, Between(started_, now));
    if (cut) out.unended = splitter_.Partial();
    Complete(std::move(out));
  } else if (phase_ != Phase::Idle) {
    Complete(Unwritten(*command_, priorWrites_, error, Between(started_, now)));
  }
  splitter_.Clear();
  ledger_.Clear();
  fenceAnswered_ = false;
  Push(Action::Kind::Owed);
  return error;
}

std::optional<Exchange::Action> Exchange::Next() {
  if (head_ == actions_.size()) {
    actions_.clear();
    head_ = 0;
    return std::nullopt;
  }
  Queued& q = actions_[head_++];
  Action action;
  action.kind = q.kind;
  action.about = q.about;
  action.write = q.write;
  action.deadline = q.deadline;
  action.timeout = q.timeout;
  action.reason = q.reason;
  action.text = std::move(q.text);
  if (q.kind == Action::Kind::Write) action.frame = q.about->frame();
  return action;
}

// ---- rules ----

const PreparedCommand* Exchange::InFlight() const {
  switch (phase_) {
    case Phase::Fence:
      return fence_.get();
    case Phase::Command:
      return command_;
    case Phase::Lapse:
    case Phase::Idle:
      break;
  }
  return nullptr;
}

// The command's own reply timeout (a CallScope's), or the link's.
std::chrono::milliseconds Exchange::Timeout(const PreparedCommand& command) const {
  return command.replyTimeout().count() > 0 ? command.replyTimeout() : replyTimeout_;
}

Exchange::Queued& Exchange::Push(Action::Kind kind) {
  // An action pushed while the last one is taken (a write that completes at once) reuses the
  // queue from its start: its memory is what a step needs at once, not what a command does.
  if (head_ == actions_.size()) {
    actions_.clear();
    head_ = 0;
  }
  Queued& action = actions_.emplace_back();
  action.kind = kind;
  action.about = InFlight();
  return action;
}

void Exchange::Discard(DiscardReason reason, std::string_view text) {
  Queued& action = Push(Action::Kind::Discard);
  action.reason = reason;
  action.text = text;
}

// The timer first: the write may complete, or fail and end the command, before it returns.
void Exchange::WriteOnce(Clock::time_point now) {
  const PreparedCommand& what = *InFlight();
  if (phase_ == Phase::Command) ledger_.CommandWritten();
  ++writes_;
  lastWrite_ = now;
  deadline_ = now + Timeout(what);
  Arm(now);
  Push(Action::Kind::Write);
}

void Exchange::Arm(Clock::time_point now) {
  Queued& arm = Push(Action::Kind::Arm);
  arm.deadline = deadline_;
  arm.timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
}

// What a line is to what is in flight; only the answer ends it.
void Exchange::OnLine(std::string_view line, bool overlong) {
  if (overlong) {
    Discard(DiscardReason::Overlong, line);
    if (phase_ == Phase::Command) End(Failed(Errc::ReplyTooLong, {}));
    return;
  }
  if (TakeDebt(line)) return;
  if (phase_ == Phase::Idle) return Discard(DiscardReason::Unsolicited, line);
  if (phase_ == Phase::Fence) return AnswerFence(line);
  if (phase_ == Phase::Lapse) return Discard(DiscardReason::LateReply, line);
  Answer(line);
}

bool Exchange::TakeDebt(std::string_view line) {
  if (!ledger_.TakeDebt(line, now_)) return false;
  Push(Action::Kind::Owed);
  Discard(DiscardReason::RetryReply, line);
  return true;
}

void Exchange::Answer(std::string_view line) {
  if (const Mismatch m = reply::Classify(command_->form(), line); m != Mismatch::None) {
    return Discard(ReasonFor(m), line);
  }
  Outcome out;
  command_->Check(line, out);
  Push(Action::Kind::Reply).text = out.reply;
  End(std::move(out));
}

// Only the fence's acceptance answers it; whatever comes before is late.
void Exchange::AnswerFence(std::string_view line) {
  if (reply::Letter(line) != 'O' || reply::Classify(fence_->form(), line) != Mismatch::None) {
    return Discard(DiscardReason::LateReply, line);
  }
  Outcome out;
  fence_->Check(line, out);
  if (!out.accepted) return FenceFailed(true);
  ledger_.Fenced(fence_->form(), writes_, Until());
  Push(Action::Kind::Owed);
  Push(Action::Kind::Fenced);
  phase_ = Phase::Idle;
  ++serial_;
  fenceAnswered_ = true;
}

void Exchange::End(Outcome&& out) {
  out.frame = command_->frame();
  out.commandComment = command_->comment();
  out.writes = writes_;
  out.elapsed = Between(started_, now_);
  // An acceptance or a refusal is the command's answer. A line that reads as neither (too long,
  // another letter, a broken frame) was its answer too, unless an earlier reply was owed: the
  // controller answers in order, so the line may have been that one, and this one still comes.
  const bool read = out.accepted || out.error == Errc::ControllerRefused;
  const bool unread = !out.reply.empty() || out.error == Errc::ReplyTooLong;
  const bool owed = ledger_.Owes();
  const bool answered = read || (unread && !owed);
  ledger_.Ended(command_->form(), writes_, answered, false, Until());
  // Nothing owed before or after, as the driver knows already: the end of nearly every command.
  if (owed || ledger_.Owes()) Push(Action::Kind::Owed);
  Complete(std::move(out));
}

// The next command ends as timed out without being written; the fence, still owed, is sent
// again before the one after.
void Exchange::FenceFailed(bool answered) {
  Outcome out = TimedOut();
  OwePriorWrites();
  ledger_.Ended(fence_->form(), writes_, answered, true, Until());
  Push(Action::Kind::Owed);
  Outcome unwritten = Unwritten(*command_, priorWrites_, out.error, Between(started_, now_));
  unwritten.comment = std::move(out.comment);
  unwritten.decision = std::move(out.decision);
  unwritten.unended = std::move(out.unended);
  Complete(std::move(unwritten));
}

// The command ends before it is written again. Its writes before it gave way may still be
// answered, until a time counted from now, which is after their own.
void Exchange::OwePriorWrites() {
  if (priorWrites_ == 0) return;
  ledger_.Ended(command_->form(), priorWrites_, false, false,
                now_ + Timeout(*command_) * writesPerCommand_);
  Push(Action::Kind::Owed);
}

void Exchange::Complete(Outcome&& out) {
  outcome_ = std::move(out);
  Push(Action::Kind::Complete);
  phase_ = Phase::Idle;
  ++serial_;
}

Outcome Exchange::TimedOut() const {
  // Bytes without a line end since the first write say more than silence would.
  Outcome out = Failed(Errc::Timeout, {});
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

// Until when the replies of what is in flight may still come.
Clock::time_point Exchange::Until() const {
  return lastWrite_ + Timeout(*InFlight()) * writesPerCommand_;
}

}  // namespace Tessaran::controller_internal
