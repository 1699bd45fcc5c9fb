#pragma once

// What a link still owes: the replies that may yet come for commands that ended, and so the
// rule for the fence (see link_session.h). No I/O and no clock of its own: the Exchange keeps
// it, whichever of its drivers (the engine's strand or a borrowing thread) has the link.
//
// Two kinds of owed reply. A debt: the command was answered and `count` of its retry writes may
// still be answered, each a line of its form, discarded as RetryReply. And any owed form: a
// command that ended unanswered, or one whose debt is not paid yet. A command needs a fence before
// it when some owed reply could be read as its own: the same channel field and ID (another
// channel's or controller's owed reply stays owed until a fence is answered).

#include <chrono>
#include <string_view>
#include <vector>

#include "tessaran/controller/internal/command.h"

namespace Tessaran::controller_internal {

class ReplyLedger {
 public:
  using Clock = std::chrono::steady_clock;

  // A command ended after `writes` writes, answered or not; its retry replies are expected
  // until `until`.
  void Ended(const ReplyForm& form, int writes, bool answered, bool fence, Clock::time_point until);
  // A command was written (perhaps to give way and resume later): a late answer to an earlier
  // fence no longer proves that everything before a new one has come, so that fence's form
  // must not fence again.
  void CommandWritten();
  // Whether `line` is a retry reply still owed; it is then paid.
  bool TakeDebt(std::string_view line, Clock::time_point now);
  // Whether `next` needs a fence before it.
  [[nodiscard]] bool NeedsFence(const PreparedCommand& next) const;
  // The fence's answer came: everything owed before it has come or never will. The fence's own
  // replies stay owed when it had retry writes, or when the answer may have been that of an
  // earlier fence of its form.
  void Fenced(const ReplyForm& form, int writes, Clock::time_point until);
  // Whether a command is owed replies, not counting the fences' own.
  [[nodiscard]] bool OwingCommands() const;
  // Whether any reply is owed, a fence's or a retry write's included.
  [[nodiscard]] bool Owes() const { return !owed_.empty() || debt_.count > 0; }
  // For a command that no fence can go before: the owed replies whose time is over by `now`
  // will not come (as a debt's); whether any were dropped.
  bool Lapse(Clock::time_point now);
  // When the last owed reply's time is over.
  [[nodiscard]] Clock::time_point LastUntil() const;
  enum class Kind {
    Avoid,     // forms a new fence must not have: the commands' and spent fences'
    Reusable,  // an unanswered fence with no command written since, when no fence of another
               // form was left unanswered since either: a fence may repeat it
    Fences,    // the fences' own, spent or not
  };
  [[nodiscard]] std::vector<ReplyForm> Forms(Kind kind) const;
  // A new wire owes nothing.
  void Clear();

 private:
  struct Owed {
    ReplyForm form;
    bool fence = false;
    bool reusable = false;    // a fence with no command written after it
    Clock::time_point until;  // after which it is no longer expected
  };
  struct Debt {
    int count = 0;
    ReplyForm form;
    Clock::time_point until;
  };
  void Owe(const ReplyForm& form, bool fence, Clock::time_point until);

  std::vector<Owed> owed_;
  Debt debt_;
};

}  // namespace Tessaran::controller_internal
