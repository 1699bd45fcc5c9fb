#include "tessaran/controller/internal/reply_ledger.h"

#include <algorithm>

namespace Tessaran::controller_internal {

void ReplyLedger::Ended(const ReplyForm& form, int writes, bool answered, bool fence,
                        Clock::time_point until) {
  debt_ = {};
  if (writes == 0) return;
  // Once a command has been written, a late answer to an earlier fence no longer proves that
  // everything before a new one has come: that form must not fence again.
  if (!fence) {
    for (Owed& o : owed_) o.reusable = false;
  }
  if (!answered || writes > 1) Owe(form, fence);
  if (answered && writes > 1) debt_ = {writes - 1, form, until};
}

void ReplyLedger::Owe(const ReplyForm& form, bool fence) {
  const auto same = [&](const Owed& o) { return o.form == form; };
  if (std::ranges::none_of(owed_, same)) owed_.push_back({form, fence, fence});
}

bool ReplyLedger::TakeDebt(std::string_view line, Clock::time_point now) {
  if (debt_.count == 0) return false;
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
  const bool repeated =
      std::ranges::any_of(owed_, [&](const Owed& o) { return o.reusable && o.form == form; });
  owed_.clear();
  Ended(form, writes, true, true, until);
  if (repeated) Owe(form, true);
}

bool ReplyLedger::OwingCommands() const {
  return std::ranges::any_of(owed_, [](const Owed& o) { return !o.fence; });
}

bool ReplyLedger::NeedsFence(const PreparedCommand& next) const {
  return std::ranges::any_of(owed_,
                             [&](const Owed& o) { return reply::Clash(o.form, next.form()); });
}

std::vector<ReplyForm> ReplyLedger::Forms(Kind kind) const {
  std::vector<ReplyForm> forms;
  for (const Owed& o : owed_) {
    const bool wanted = kind == Kind::Reusable ? o.reusable
                        : kind == Kind::Fences ? o.fence
                                               : !o.reusable;
    if (wanted) forms.push_back(o.form);
  }
  return forms;
}

void ReplyLedger::Clear() {
  owed_.clear();
  debt_ = {};
}

}  // namespace Tessaran::controller_internal
