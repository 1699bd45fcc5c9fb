// The exchange state machine on its own: events in, actions out, with no link, timer or clock.
// Each case is a script of events and the actions each one must give, written as short words.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/frames.h"
#include "support/oracle.h"
#include "tessaran/controller/internal/exchange.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::ControllerOptions;
using Tessaran::DiscardReason;
using Tessaran::Errc;
using Tessaran::Outcome;
using Tessaran::controller_internal::Exchange;
using Tessaran::controller_internal::PreparedCommand;
using Tessaran::controller_internal::Request;
using tessaran_test::Line;
using Clock = Exchange::Clock;
using Kind = Exchange::Action::Kind;

// Each write in the scripts is armed with this timeout, hence "arm 100". The "arm 300" of the
// cases that wait instead of fencing is three of them, 3 x 100 ms, one for each write the exchange
// is set up to allow.
constexpr auto kTimeout = 100ms;

// Channels count from zero here as they do on the wire: 0 gives a reply that starts "@00", 7 one
// that starts "@07". The level matters to dimmer commands; the queries leave it at 0.
std::shared_ptr<const PreparedCommand> Build(ClsData::ModeType mode, int level = 0, int channel = 0,
                                             const ControllerOptions& o = {}) {
  Request r;
  r.setting.mode = mode;
  r.setting.channel = channel;
  r.setting.dimmer = level;
  std::shared_ptr<const PreparedCommand> command;
  // A build error fails the running test but does not stop it: the function goes on and returns
  // the pointer as Build left it.
  EXPECT_FALSE(PreparedCommand::Build(o, r, command));
  return command;
}

// Three commands of channel 1: two dimmer levels and the setting-status query, whose reply has
// another form; and a level of channel 2, whose owed reply needs no fence before them. And a
// 10-bit PFBR's version, status-word and knob queries: its fence is one of the first two, and
// the knob's acceptance looks like the status word's.
struct Commands {
  // A and B differ in level but are accepted with the same line, "@00O". A late reply to A would
  // therefore pass for B's, which is why the scripts expect a fence between them once A's reply is
  // owed.
  std::shared_ptr<const PreparedCommand> a = Build(ClsData::ModeDimmer, 1);
  std::shared_ptr<const PreparedCommand> b = Build(ClsData::ModeDimmer, 3);
  // Accepted with data, as in "@00OF000,S00,L0", so a bare "@00O" that arrives while this query
  // waits is discarded as wrong-form instead of answering it.
  std::shared_ptr<const PreparedCommand> q = Build(ClsData::ModeCheckSettingStatus);
  // The last argument is the zero-based channel, so its replies start "@01". The channel field
  // alone tells them from those of A and B, and A can be written at once while this one's reply is
  // still owed.
  std::shared_ptr<const PreparedCommand> c = Build(ClsData::ModeDimmer, 5, 1);
  // Channel 8's status: the first fence, which then has to be another channel's.
  std::shared_ptr<const PreparedCommand> q8 = Build(ClsData::ModeCheckSettingStatus, 0, 7);
  // Has to stay above the three commands below: members are initialized in the order of their
  // declaration, and each of the three reads these options while it is built.
  ControllerOptions pfbr = [] {
    ControllerOptions o;
    o.series = ClsData::PowerSeriesPFBR;
    return o;
  }();
  // The scripts answer this query with three digits, "@00O100", and the status-word and knob
  // queries with four, "@00O0000" and "@00O1023". The length is what separates a version reply
  // from the other two.
  std::shared_ptr<const PreparedCommand> v = Build(ClsData::ModeVersionCheck, 0, 0, pfbr);
  std::shared_ptr<const PreparedCommand> s = Build(ClsData::ModeStatusCheck, 0, 0, pfbr);
  std::shared_ptr<const PreparedCommand> k = Build(ClsData::ModeKnobStatus, 0, 0, pfbr);
};

// Built at the first call, which comes from a running step, so a build error is reported against a
// test. The object then lives until the program ends, which keeps valid the references and raw
// pointers that the lookups below hand out.
const Commands& Made() {
  static const Commands commands;
  return commands;
}

struct Step {
  // Cancel and Close both end the command, but they leave different debts. After Cancel the wire
  // stays, so the reply to a write already made is still owed and may bring a fence; after Close
  // the next command is written at once. Timer and GiveWayTimer both let the deadline pass and
  // differ in whether the command is asked to give way before its retry.
  enum What { Start, Resume, Wrote, Bytes, AnswerLast, Stale, Timer, GiveWayTimer, Close, Cancel };
  What what;
  // Left empty, it says that the event gives no action with a word of its own, as when half a line
  // arrives; the step still checks that.
  std::string expected = {};  // the actions, in order, as Describe writes them
  // A Close step reads it too: "cancel" closes with Cancelled, and anything else, the default
  // included, with LinkError.
  std::string bytes = {};     // Bytes and Stale; Start and Resume: the command's name
  // With 1 here, the next write is reported as "wrote 2" and the command ends as "w2". Start steps
  // pass it on as well, with the default 0.
  int writes = 0;             // Resume: the writes made before it gave way
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// A failing case is then printed by its name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

std::string ReasonName(DiscardReason reason) {
  // The first entry spells out std::pair because it alone fixes the element type of the list; the
  // entries after it can then be bare braces. A reason that is not listed comes out as "?", which
  // no script expects, so a new reason needs an entry here before a script can name it.
  for (const auto& [r, name] : {std::pair{DiscardReason::StaleInput, "stale"},
                                {DiscardReason::RetryReply, "retry-reply"},
                                {DiscardReason::WrongChannel, "wrong-channel"},
                                {DiscardReason::WrongId, "wrong-id"},
                                {DiscardReason::WrongForm, "wrong-form"},
                                {DiscardReason::Overlong, "overlong"},
                                {DiscardReason::Unsolicited, "unsolicited"},
                                {DiscardReason::LateReply, "late"}}) {
    if (r == reason) return name;
  }
  return "?";
}

std::string ErrorName(const Outcome& out) {
  // Acceptance is settled first, so the error of an accepted outcome is not looked at. A refusal
  // and an unreadable answer have words of their own because they differ in what may still be owed
  // afterwards.
  if (out.accepted) return "ok";
  for (const auto& [errc, name] : {std::pair{Errc::Timeout, "timeout"},
                                   {Errc::ReplyWithoutLineEnd, "unended"},
                                   {Errc::ReplyTooLong, "too-long"},
                                   {Errc::Cancelled, "cancelled"},
                                   {Errc::LinkError, "link-error"},
                                   {Errc::ControllerRefused, "refused"},
                                   {Errc::NotAccepted, "unread"}}) {
    if (out.error == errc) return name;
  }
  // An error without a word here shows its message, so that the failed step tells what came
  // instead.
  return "error " + out.error.message();
}

// The commands by the names the scripts give them.
std::vector<std::pair<std::string, const PreparedCommand*>> Names() {
  const Commands& m = Made();
  // The pointers own nothing; the commands belong to the static object behind Made().
  return {{"A", m.a.get()},   {"B", m.b.get()}, {"Q", m.q.get()}, {"C", m.c.get()},
          {"Q8", m.q8.get()}, {"V", m.v.get()}, {"S", m.s.get()}, {"K", m.k.get()}};
}

// A PFBR fence is written as its query's own frame; channel 8's status is the first PD3 fence.
std::string FrameName(std::string_view frame) {
  for (const auto& [name, command] : Names()) {
    // Q8's frame is the same as that of the first PD3 fence. Were its name returned here, the
    // scripts would read "write Q8" where they expect "write fence".
    if (frame == command->frame() && name != "Q8") return name;
  }
  // Reached by frames that match no named command. The size test guards the index, and an M in
  // fourth place marks a setting-status query of whatever channel, so a fence gets the same word
  // when it has to move from channel 8 to another one.
  return frame.size() > 3 && frame[3] == 'M' ? "fence" : "?";
}

const PreparedCommand& Named(const std::string& name) {
  // Q8 can be found here although FrameName passes over it, since a script may start it as a
  // command. A name that is not in the list gives A, so there is a command to return in every
  // case.
  for (const auto& [n, command] : Names()) {
    if (n == name) return *command;
  }
  return *Made().a;
}

// Runs a script against one exchange with a clock of its own that a timer step moves to the
// deadline of the write in flight.
class Script {
 public:
  // Feeds one event to the exchange and then drains it, so that the returned text holds all the
  // actions of that event and none are left over for the next step.
  std::string Take(const Step& step) {
    switch (step.what) {
      case Step::Start:
      case Step::Resume:
        // Both kinds of step share this call and differ in the writes they bring along: 0 for a
        // fresh command, 1 for one that gave way after its first write. Both time arguments are
        // the script's own clock.
        exchange_.Start(Named(step.bytes), now_, step.writes, now_);
        break;
      case Step::Wrote:
        // Reports the write's end under the serial the exchange has at that moment, so a script
        // does not have to keep track of serials.
        exchange_.Written(exchange_.serial());
        break;
      case Step::Bytes:
        exchange_.Bytes(step.bytes, now_);
        break;
      case Step::AnswerLast:
        // The answer is made from the frame that went out last, so a script need not know which
        // channel's query the exchange chose as its fence. Used twice after a repeated fence, it
        // gives the same line again: the first fences, the second is the retry's reply.
        exchange_.Bytes(tessaran_test::StatusAnswer(lastWrite_).value_or("?"), now_);
        break;
      case Step::Stale:
        exchange_.Stale(step.bytes, now_);
        break;
      case Step::Timer:
      case Step::GiveWayTimer:
        // Time passes only here: the clock jumps to the deadline of the latest Arm, 100 ms on for
        // a write and 300 ms for a wait, without any sleeping.
        now_ = deadline_;
        exchange_.Timer(now_, step.what == Step::GiveWayTimer);
        break;
      case Step::Close:
        // The reason matters when a line was cut short: with "@00" pending, a link error ends the
        // command as "unended", while a cancelling close keeps "cancelled".
        exchange_.Closed(step.bytes == "cancel" ? make_error_code(Errc::Cancelled)
                                                : make_error_code(Errc::LinkError),
                         now_);
        break;
      case Step::Cancel:
        exchange_.Cancel(now_);
        break;
    }
    return Describe();
  }

 private:
  std::string Describe() {
    std::string out;
    // Each action is put into words as soon as it is taken, because Word also stores the frame and
    // the deadline that later steps use. Actions without a word are skipped, so they leave no
    // empty place between the separators.
    while (auto action = exchange_.Next()) {
      const std::string word = Word(*action);
      if (word.empty()) continue;
      if (!out.empty()) out += " | ";
      out += word;
    }
    return out;
  }

  std::string Word(const Exchange::Action& a) {
    switch (a.kind) {
      case Kind::Write:
        // Kept for a later AnswerLast step, which has to answer exactly this frame.
        lastWrite_ = a.frame;
        return "write " + FrameName(a.frame);
      case Kind::Arm:
        deadline_ = a.deadline;
        // The word below shows the timeout alone, so the deadline is checked here: it has to lie
        // just that far from the script's clock, or the next Timer step would jump to a wrong
        // time.
        EXPECT_EQ(a.deadline - now_, a.timeout);
        return "arm " + std::to_string(a.timeout.count());
      case Kind::Discard:
        return "discard " + ReasonName(a.reason);
      case Kind::Wrote:
        // The number is that of the write within its command, counted across a give-way.
        return "wrote " + std::to_string(a.write);
      case Kind::Reply:
        return "reply";
      case Kind::Owed:
        // A debt has no word. The scripts see it by what follows: a fence or a wait before the
        // next command, or a line discarded as retry-reply or late.
        return {};
      case Kind::Fenced:
        return "fenced";
      case Kind::GiveWay:
        return "give-way " + std::to_string(a.write);
      case Kind::Complete:
        // The outcome is fetched when its Complete action comes up, and its words then take their
        // place in the order of the actions, as in "reply | done ok w1".
        return Done(exchange_.TakeOutcome());
    }
    return "?";
  }

  // The count covers the command's own writes and not the fence's: a command whose fence timed out
  // three times ends as "w0". An outcome that carries a cut line names it at the end, so "done
  // unended w1 unended @00" holds first the error and then the text that was received.
  static std::string Done(const Outcome& out) {
    std::string word = "done " + ErrorName(out) + " w" + std::to_string(out.writes);
    if (!out.unended.empty()) word += " unended " + out.unended;
    return word;
  }

  // Three writes in all, the first and two retries: the third Timer step in a row gives "done
  // timeout w3" and no new arm.
  Exchange exchange_{kTimeout, 3};
  // The real clock gives the starting point and is not read again.
  Clock::time_point now_ = Clock::now();
  // Starts from now_ and so has to be declared after it.
  Clock::time_point deadline_ = now_;
  std::string lastWrite_;
};

std::vector<Step> Followed(std::vector<Step> steps, const std::vector<Step>& then) {
  // The opening steps come in by value, so they can be extended in place and returned.
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

// A's write timed out three times: A's reply is owed.
std::vector<Step> Unanswered(const std::vector<Step>& then) {
  // The third timeout arms nothing and writes nothing, since the three writes are used up.
  // Whatever follows starts on the same wire, where an "@00O" may still come for A.
  return Followed({{Step::Start, "arm 100 | write A", "A"},
                   {Step::Timer, "arm 100 | write A"},
                   {Step::Timer, "arm 100 | write A"},
                   {Step::Timer, "done timeout w3"}},
                  then);
}

// A cancelled in flight, then the fence before B (channel 8's status) cancelled too: A's reply
// and the fence's are owed, and no command was written since the fence.
std::vector<Step> FenceUnanswered(const std::vector<Step>& then) {
  // B ends with w0 because the fence went out in its place. On the wire are thus one dimmer
  // command and one status query, both without an answer.
  return Followed({{Step::Start, "arm 100 | write A", "A"},
                   {Step::Cancel, "done cancelled w1"},
                   {Step::Start, "arm 100 | write fence", "B"},
                   {Step::Cancel, "done cancelled w0"}},
                  then);
}

// The acceptance of a channel-1 dimmer command.
std::string Ok() {
  // The same bytes accept A and B alike, so the scripts can use one line as a command's own
  // answer, a retry's reply or a late one; the state of the exchange decides which it is.
  return Line("@00O");
}

class ExchangeMachine : public testing::TestWithParam<Case> {};

TEST_P(ExchangeMachine, GivesTheActionsOfEachEvent) {
  // One script runs the whole case, so debts, clock and last frame carry over from step to step.
  Script script;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    // A mismatch does not stop the case, and steps after it may fail as a result, so the first one
    // reported is the one to read. The index counts from 0 and includes the opening steps: after
    // Unanswered or FenceUnanswered, which have four each, a case's own first step is step 4.
    EXPECT_EQ(script.Take(step), step.expected) << "step " << index;
    ++index;
  }
}

// Test names from the case's words.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  // GoogleTest takes letters, digits and underscores in a parameterized name, so every other
  // character becomes an underscore: "retried, then answered" turns into "retried__then_answered".
  // Names within one suite must still differ after that.
  std::string name;
  for (const char c : std::string(info.param.name)) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  }
  return name;
}

// The last case shows two rules about broken input. With nothing else owed, the overlong line
// counts as A's own reply, so B is written without a fence; the suite below has the opposite
// outcome, where C's reply was still owed. And when B's third write times out with "@00" received,
// the error is "unended" and not "timeout", because a reply had begun. The 5000 characters are
// there to exceed the line limit of the exchange.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeMachine,
    testing::Values(Case{"answered at the first write",
                         {{Step::Start, "arm 100 | write A", "A"},
                          {Step::Wrote, "wrote 1"},
                          {Step::Bytes, "reply | done ok w1", Ok()},
                          {Step::Bytes, "discard unsolicited", Ok()}}},
                    Case{"a refusal is the answer too",
                         {{Step::Start, "arm 100 | write B", "B"},
                          {Step::Bytes, "reply | done refused w1", Line("@00N03")}}},
                    Case{"retried, then answered",
                         {{Step::Start, "arm 100 | write A", "A"},
                          {Step::Wrote, "wrote 1"},
                          {Step::Timer, "arm 100 | write A"},
                          {Step::Wrote, "wrote 2"},
                          {Step::Bytes, "reply | done ok w2", Ok()}}},
                    Case{"the reply to the retry write is a debt, paid before the next command",
                         {{Step::Start, "arm 100 | write A", "A"},
                          {Step::Timer, "arm 100 | write A"},
                          {Step::Bytes, "reply | done ok w2", Ok()},
                          {Step::Stale, "discard retry-reply", Ok()},
                          {Step::Start, "arm 100 | write B", "B"},
                          {Step::Bytes, "reply | done ok w1", Ok()}}},
                    Case{"a reply of another form is discarded, the command's own answers it",
                         {{Step::Start, "arm 100 | write Q", "Q"},
                          {Step::Bytes, "discard wrong-form", Ok()},
                          {Step::Bytes, "discard wrong-channel", Line("@01OF000,S00,L0")},
                          {Step::Bytes, "reply | done ok w1", Line("@00OF000,S00,L0")}}},
                    Case{"after a timeout a fence goes first; lines before its answer are late",
                         Unanswered({
                             {Step::Start, "arm 100 | write fence", "B"},
                             {Step::Wrote, ""},  // the fence has no events of its own
                             {Step::Bytes, "discard late", Ok()},
                             {Step::AnswerLast, "fenced"},
                             {Step::Bytes, "discard unsolicited", Ok()},
                             {Step::Start, "arm 100 | write B", "B"},
                             {Step::Bytes, "reply | done ok w1", Ok()},
                             {Step::Start, "arm 100 | write A", "A"},
                         })},
                    Case{"a fence that times out ends the next command unwritten and goes again",
                         Unanswered({
                             {Step::Start, "arm 100 | write fence", "B"},
                             {Step::Timer, "arm 100 | write fence"},
                             {Step::Timer, "arm 100 | write fence"},
                             {Step::Timer, "done timeout w0"},
                             {Step::Start, "arm 100 | write fence", "A"},
                             {Step::AnswerLast, "fenced"},
                             {Step::Start, "arm 100 | write A", "A"},
                         })},
                    Case{"the fence's retry reply is a debt after its answer",
                         Unanswered({
                             {Step::Start, "arm 100 | write fence", "B"},
                             {Step::Timer, "arm 100 | write fence"},
                             {Step::AnswerLast, "fenced"},
                             {Step::AnswerLast, "discard retry-reply"},
                             {Step::Start, "arm 100 | write B", "B"},
                         })},
                    Case{"closed mid-line: the cut line is the reason, and a new wire owes nothing",
                         Unanswered({
                             {Step::Start, "arm 100 | write fence", "B"},
                             {Step::Close, "done link-error w0"},
                             {Step::Start, "arm 100 | write A", "A"},
                             {Step::Bytes, "", "@00"},
                             {Step::Close, "done unended w1 unended @00"},
                             {Step::Start, "arm 100 | write B", "B"},
                             {Step::Bytes, "", "@00"},
                             {Step::Close, "done cancelled w1", "cancel"},
                         })},
                    Case{"cancelled in flight: its reply is owed",
                         {{Step::Start, "arm 100 | write A", "A"},
                          {Step::Cancel, "done cancelled w1"},
                          {Step::Start, "arm 100 | write fence", "B"}}},
                    Case{"a command gives way before its retry and resumes with its writes",
                         {{Step::Start, "arm 100 | write A", "A"},
                          {Step::GiveWayTimer, "give-way 1"},
                          {Step::Bytes, "discard unsolicited", Ok()},
                          {Step::Resume, "arm 100 | write A", "A", 1},
                          {Step::Wrote, "wrote 2"},
                          {Step::Bytes, "reply | done ok w2", Ok()}}},
                    Case{"an overlong line ends the command; stale bytes never answer",
                         {{Step::Stale, "discard stale | discard stale", Ok() + "@0"},
                          {Step::Start, "arm 100 | write A", "A"},
                          {Step::Bytes, "discard overlong | done too-long w1",
                           std::string(5000, 'x') + "\r\n"},
                          {Step::Start, "arm 100 | write B", "B"},
                          {Step::Timer, "arm 100 | write B"},
                          {Step::Timer, "arm 100 | write B"},
                          {Step::Bytes, "", "@00"},
                          {Step::Timer, "done unended w3 unended @00"}}}),
    CaseName);

// A broken reply ends the command, but may have been an owed one.
INSTANTIATE_TEST_SUITE_P(
    BrokenReplies, ExchangeMachine,
    testing::Values(Case{"an overlong line may be an owed reply: the command's own stays owed",
                         {{Step::Start, "arm 100 | write C", "C"},
                          {Step::Cancel, "done cancelled w1"},
                          {Step::Start, "arm 100 | write A", "A"},
                          {Step::Bytes, "discard overlong | done too-long w1",
                           std::string(5000, 'x') + "\r\n"},
                          {Step::Start, "arm 100 | write fence", "B"},
                          {Step::Bytes, "discard late", Ok()},
                          {Step::AnswerLast, "fenced"},
                          {Step::Start, "arm 100 | write B", "B"}}},
                    Case{"a refusal answers for sure, a line of another letter may not",
                         {{Step::Start, "arm 100 | write C", "C"},
                          {Step::Cancel, "done cancelled w1"},
                          {Step::Start, "arm 100 | write A", "A"},
                          {Step::Bytes, "reply | done refused w1", Line("@00N03")},
                          {Step::Start, "arm 100 | write B", "B"},
                          {Step::Bytes, "reply | done unread w1", Line("@00X")},
                          {Step::Start, "arm 100 | write fence", "A"}}}),
    CaseName);

// A fence that went unanswered may be repeated, its late answer then answering the new one
// too; but not once a fence of another form went unanswered after it, whose answer would still
// come.
INSTANTIATE_TEST_SUITE_P(
    RepeatedFence, ExchangeMachine,
    testing::Values(Case{"two forms of fence unanswered: neither is repeated",
                         FenceUnanswered({
                             {Step::Start, "arm 100 | write fence", "Q8"},
                             {Step::Cancel, "done cancelled w0"},
                             {Step::Start, "arm 100 | write fence", "B"},
                             {Step::Bytes, "discard late", Line("@07OF000,S00,L0")},
                             {Step::AnswerLast, "fenced"},
                             {Step::Start, "arm 100 | write B", "B"},
                         })},
                    Case{"one form unanswered: repeated, and its late answer fences",
                         FenceUnanswered({
                             {Step::Start, "arm 100 | write fence", "B"},
                             {Step::Bytes, "fenced", Line("@07OF000,S00,L0")},
                             {Step::Start, "arm 100 | write B", "B"},
                         })}),
    CaseName);

// Where every fence's answer could be an owed reply, the command waits out the owed replies'
// time instead; what comes meanwhile is late.
INSTANTIATE_TEST_SUITE_P(
    NoSafeFence, ExchangeMachine,
    testing::Values(Case{"a PFBR status word after a version that went unanswered",
                         {{Step::Start, "arm 100 | write V", "V"},
                          {Step::Cancel, "done cancelled w1"},
                          {Step::Start, "arm 300", "S"},
                          {Step::Bytes, "discard late", Line("@00O100")},
                          {Step::Timer, "fenced"},
                          {Step::Start, "arm 100 | write S", "S"},
                          {Step::Bytes, "reply | done ok w1", Line("@00O0000")}}},
                    Case{"a PFBR knob query after both fence forms went unanswered",
                         {{Step::Start, "arm 100 | write V", "V"},
                          {Step::Cancel, "done cancelled w1"},
                          {Step::Start, "arm 300", "S"},
                          {Step::Cancel, "done cancelled w0"},
                          {Step::Start, "arm 300", "K"},
                          {Step::Bytes, "discard late", Line("@00O100")},
                          {Step::Timer, "fenced"},
                          {Step::Start, "arm 100 | write K", "K"},
                          {Step::Bytes, "reply | done ok w1", Line("@00O1023")}}},
                    Case{"a command cancelled while it waits still owes its writes from before",
                         {{Step::Start, "arm 100 | write S", "S"},
                          {Step::GiveWayTimer, "give-way 1"},
                          {Step::Start, "arm 100 | write V", "V"},
                          {Step::Cancel, "done cancelled w1"},
                          {Step::Resume, "arm 300", "S", 1},
                          {Step::Cancel, "done cancelled w1"},
                          {Step::Start, "arm 300", "V"},
                          {Step::Bytes, "discard late", Line("@00O0000")},
                          {Step::Bytes, "discard late", Line("@00O100")},
                          {Step::Timer, "fenced"},
                          {Step::Start, "arm 100 | write V", "V"},
                          {Step::Bytes, "reply | done ok w1", Line("@00O100")}}},
                    Case{"closed while waiting: a new wire owes nothing",
                         {{Step::Start, "arm 100 | write V", "V"},
                          {Step::Cancel, "done cancelled w1"},
                          {Step::Start, "arm 300", "K"},
                          {Step::Close, "done link-error w0"},
                          {Step::Start, "arm 100 | write K", "K"}}}),
    CaseName);

}  // namespace
