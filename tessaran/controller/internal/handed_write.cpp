// An asynchronous command written by the calling thread: LinkSession::TryWriteHere and its
// helpers.
//
// Going through the engine costs a command a post, the engine's wake-up and a write made as the
// posts come in; here the caller starts the exchange on the idle link and writes the frame, and
// the engine, whose input wait stays armed, only reads the reply. The command then sits in the
// lane until the strand adopts it (AdoptLocked) at its next turn. See link_session.h for what
// the lend shares with the strand.

#include "tessaran/controller/internal/link_session.h"

namespace Tessaran::controller_internal {

using Clock = std::chrono::steady_clock;

bool LinkSession::TryWriteHere(PendingCommand& pending) {
  // An observer's events of an asynchronous command run on the engine, so those go through it.
  if (options_.observer || pending.withdrawn) return false;
  if (!Hand(*pending.command)) return false;
  DropStale(false);  // the engine read the wire empty and nothing came since
  exchange_.Start(*pending.command, pending.started, 0, Clock::now());
  std::error_code lost;
  Clock::time_point deadline = Clock::time_point::max();
  // The link is idle and needs no fence, so only the write, its deadline and reports come.
  while (auto action = exchange_.Next()) {
    if (action->kind == Exchange::Action::Kind::Write) {
      WriteHanded(action->frame, lost);
    } else if (action->kind == Exchange::Action::Kind::Arm) {
      deadline = action->deadline;
    } else {
      Report(*action);
    }
  }
  HandOver(std::move(pending), deadline, lost);
  return true;
}

// Takes the link as Borrow does, once the engine has read the wire empty and waits for input,
// and counts the command as owed from here on.
bool LinkSession::Hand(const PreparedCommand& command) {
  std::lock_guard lock(laneMutex_);
  if (!IdleFor(command) || !lane_.quiet || link_->Descriptor() < 0) return false;
  lane_.lent = true;
  lane_.handing = true;
  lane_.cancel = false;
  lane_.writeError = {};
  ++lane_.owed;
  return true;
}

// A frame that does not go at once goes on the strand; its reply time counts from here then.
// One that does, as nearly every frame does, leaves the lane alone: no write of this lend is
// outstanding, and the lend itself keeps everyone else off the link.
void LinkSession::WriteHanded(std::string_view frame, std::error_code& lost) {
  std::error_code error;
  Link::Handler rest = [this](std::error_code e) { OnLentWritten(e); };
  if (!link_->WriteNow(frame, error, rest)) {
    std::lock_guard lock(laneMutex_);
    ++lane_.writesIssued;  // its end, counted in OnLentWritten, may come first: still lent then
    lost = lane_.writeError;
  } else {
    lost = error;
  }
  if (!lost) exchange_.Written(exchange_.serial());
}

// Leaves the command for the strand, and asks it to run only when it must: the link failed, a
// disconnect waits, input came during the write, commands queued behind, or the reply timer
// would fire after this command's deadline.
void LinkSession::HandOver(PendingCommand pending, Clock::time_point deadline,
                           std::error_code lost) {
  bool engine = false;
  {
    std::lock_guard lock(laneMutex_);
    lane_.lent = false;
    lane_.handing = false;
    lane_.handed.emplace(std::move(pending));
    lane_.handedDeadline = deadline;
    if (lost) lane_.open = false;
    engine = lost || lane_.cancel || std::exchange(lane_.readPending, false) || lane_.owed > 1 ||
             deadline < timerUntil_.load();
  }
  if (engine) {
    PostFromHost([self = shared_from_this(), lost] { self->AfterLend(lost); });
  }
}

void LinkSession::Adopt() {
  std::lock_guard lock(laneMutex_);
  AdoptLocked();
}

void LinkSession::AdoptLocked() {
  if (!lane_.handed) return;
  current_ = std::move(*lane_.handed);
  lane_.handed.reset();
  replyDeadline_ = lane_.handedDeadline;
  if (replyDeadline_ != Clock::time_point::max()) ArmReplyTimer();
}

}  // namespace Tessaran::controller_internal
