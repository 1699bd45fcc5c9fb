/*
 * Tracks replies that may still arrive after their command ended. Ended and Fenced record them in
 * two places: owed_ keeps one entry per form, while debt_ counts the spare replies of the latest
 * answered command. TakeDebt pays the count down as lines arrive, and NeedsFence, Forms and Lapse
 * work on owed_.
 */
#include "tessaran/controller/internal/reply_ledger.h"

#include <algorithm>

namespace Tessaran::controller_internal {

void ReplyLedger::Ended(const ReplyForm& form, int writes, bool answered, bool fence,
                        Clock::time_point until) {
  // Only the latest command can have a debt; an older one's form remains in owed_.
  debt_ = {};
  if (writes == 0) return;
  if (!answered || writes > 1) Owe(form, fence, until);
  // One reply has been used: 3 writes and an answer leave a debt of 2, with the form also in owed_
  // until both are paid.
  if (answered && writes > 1) debt_ = {writes - 1, form, until};
}

void ReplyLedger::CommandWritten() {
  for (Owed& o : owed_) o.reusable = false;
}

void ReplyLedger::Owe(const ReplyForm& form, bool fence, Clock::time_point until) {
  const auto same = std::ranges::find_if(owed_, [&](const Owed& o) { return o.form == form; });
  if (same == owed_.end()) {
    owed_.push_back({form, fence, fence, until});
  } else {
    same->until = std::max(same->until, until);
  }
}

bool ReplyLedger::TakeDebt(std::string_view line, Clock::time_point now) {
  if (debt_.count == 0) return false;
  // Only the count expires here; the owed_ entry stays until a fence is answered or Lapse drops
  // it.
  if (now > debt_.until) {
    debt_ = {};
    return false;
  }
  if (reply::Classify(debt_.form, line) != Mismatch::None) return false;
  // A command's debt paid, it owes nothing more; a fence's form may still be owed by the earlier
  // fences it repeated.
  if (--debt_.count == 0) {
    std::erase_if(owed_, [&](const Owed& o) { return !o.fence && o.form == debt_.form; });
  }
  return true;
}

void ReplyLedger::Fenced(const ReplyForm& form, int writes, Clock::time_point until) {
  const auto repeated =
      std::ranges::find_if(owed_, [&](const Owed& o) { return o.reusable && o.form == form; });
  const bool again = repeated != owed_.end();
  // Must be read before the clear below, which invalidates the iterator.
  const Clock::time_point earlier = again ? repeated->until : until;
  owed_.clear();
  Ended(form, writes, true, true, until);
  // Ended records nothing for an answered single write, yet a repeated fence has another reply
  // outstanding. If Ended did add the form, this only extends its time.
  if (again) Owe(form, true, std::max(earlier, until));
}

bool ReplyLedger::Lapse(Clock::time_point now) {
  return std::erase_if(owed_, [&](const Owed& o) { return o.until <= now; }) > 0;
}

ReplyLedger::Clock::time_point ReplyLedger::LastUntil() const {
  // Starts at the clock's epoch, which is what an empty list returns.
  Clock::time_point last;
  for (const Owed& o : owed_) last = std::max(last, o.until);
  return last;
}

bool ReplyLedger::OwingCommands() const {
  return std::ranges::any_of(owed_, [](const Owed& o) { return !o.fence; });
}

bool ReplyLedger::NeedsFence(const PreparedCommand& next) const {
  return std::ranges::any_of(owed_,
                             [&](const Owed& o) { return reply::Clash(o.form, next.form()); });
}

std::vector<ReplyForm> ReplyLedger::Forms(Kind kind) const {
  // A repeated fence's answer may be the earlier one's, which proves nothing about a fence of
  // another form written after that one: only one form of fence may be repeated.
  const bool repeatable = std::ranges::count_if(owed_, &Owed::reusable) == 1;
  std::vector<ReplyForm> forms;
  for (const Owed& o : owed_) {
    // With two reusable fences of different forms neither counts as reusable, and both are listed
    // under Avoid.
    const bool reusable = o.reusable && repeatable;
    const bool wanted = kind == Kind::Reusable ? reusable
                        : kind == Kind::Fences ? o.fence
                                               : !reusable;
    if (wanted) forms.push_back(o.form);
  }
  return forms;
}

void ReplyLedger::Clear() {
  owed_.clear();
  debt_ = {};
}

}  // namespace Tessaran::controller_internal
