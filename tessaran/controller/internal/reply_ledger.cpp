#include "tessaran/controller/internal/reply_ledger.h"

#include <algorithm>

namespace Tessaran::controller_internal {

void ReplyLedger::Ended(const ReplyForm& form, int writes, bool answered, bool fence,
                        Clock::time_point until) {
  debt_ = {};
  if (writes == 0) return;
  if (!answered || writes > 1) Owe(form, fence);
  if (answered && writes > 1) debt_ = {writes - 1, form, until};
}

void ReplyLedger::Owe(const ReplyForm& form, bool fence) {
  const auto same = [&](const Owed& o) { return o.form == form; };
  if (std::ranges::none_of(owed_, same)) owed_.push_back({form, fence});
}

bool ReplyLedger::TakeDebt(std::string_view line, Clock::time_point now) {
  if (debt_.count == 0) return false;
  if (now > debt_.until) {
    debt_ = {};
    return false;
  }
  if (reply::Classify(debt_.form, line) != Mismatch::None) return false;
  if (--debt_.count == 0) {
    std::erase_if(owed_, [&](const Owed& o) { return o.form == debt_.form; });
  }
  return true;
}

bool ReplyLedger::NeedsFence(const PreparedCommand& next) const {
  return std::ranges::any_of(
      owed_, [&](const Owed& o) { return !o.fence || reply::Clash(o.form, next.form()); });
}

std::vector<ReplyForm> ReplyLedger::OwedForms() const {
  std::vector<ReplyForm> forms;
  forms.reserve(owed_.size());
  for (const Owed& o : owed_) forms.push_back(o.form);
  return forms;
}

void ReplyLedger::Clear() {
  owed_.clear();
  debt_ = {};
}

}  // namespace Tessaran::controller_internal
