// The exchange of the host API on any order of events: commands started, writes gone, replies of
// an in-order controller that loses some, answers late or in pieces, raw bytes, timers, give-way,
// cancels and closed links. Whatever comes, every command ends exactly once, within its writes'
// time once input stops, never with more writes than allowed, and an accepted command took as
// its answer the reply to one of its own writes, never a late reply to another command or to
// an earlier run of itself, nor a fence's. Where no fence is safe (PFBR owing both its fence
// forms, PD3 owing every channel's status) the exchange waits for the owed replies' time to
// pass instead: so the controller answers each write within its writes' time or never, or, on
// PD3 only, at any time, and then attribution holds until such a wait.

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "simulator/controller.h"
#include "tessaran/controller/internal/command.h"
#include "tessaran/controller/internal/exchange.h"
#include "tessaran/transport/internal/line_splitter.h"

namespace {

using namespace std::chrono_literals;
using namespace tessaran_fuzz;
using Tessaran::ClsData;
using Tessaran::ControllerOptions;
using Tessaran::Outcome;
using Tessaran::controller_internal::Exchange;
using Tessaran::controller_internal::PreparedCommand;
using Tessaran::controller_internal::Request;
using Clock = Exchange::Clock;
using Kind = Exchange::Action::Kind;
constexpr std::size_t kMaxLine = Tessaran::transport::LineSplitter::kMaxLine;
constexpr std::size_t kNoise = 256;  // bytes: more characters than a reply has, even in UTF-8
constexpr auto kTimeout = 100ms;     // per write

struct Setup {
  ControllerOptions options;
  std::vector<std::shared_ptr<const PreparedCommand>> commands;
  bool timely = false;  // the controller always answers a write within its writes' time
};

std::shared_ptr<const PreparedCommand> Build(const ControllerOptions& o, ClsData::ModeType mode,
                                             int channel, int level) {
  Request r;
  r.setting.mode = mode;
  r.setting.channel = channel;
  r.setting.dimmer = level;
  std::shared_ptr<const PreparedCommand> command;
  if (const std::error_code e = PreparedCommand::Build(o, r, command)) {
    Fail(e.message().c_str(), "");
  }
  return command;
}

// Connections whose replies have different forms: PD3 plain, with checksums, and on EIA-485
// with and without them. Two levels of one channel share their reply's form; the others do not.
Setup MakePd3(unsigned which) {
  Setup s;
  ControllerOptions& o = s.options;
  o.checksum = which % 2 == 1;
  if (which >= 2) {
    o.protocol = ClsData::ProtcolEia485;
    o.id = 37;
  }
  s.commands = {Build(o, ClsData::ModeDimmer, 0, 1), Build(o, ClsData::ModeDimmer, 0, 3),
                Build(o, ClsData::ModeCheckSettingStatus, 0, 0),
                Build(o, ClsData::ModeDimmer, 1, 2)};
  return s;
}

// PFBR with its queries. Its fence has two forms only: once both may still be owed none is
// safe, and the command waits until the owed replies' time is over (see link_session.h).
Setup MakePfbr() {
  Setup s;
  ControllerOptions& o = s.options;
  o.series = ClsData::PowerSeriesPFBR;
  s.commands = {Build(o, ClsData::ModeDimmer, 0, 1), Build(o, ClsData::ModeKnobStatus, 0, 0),
                Build(o, ClsData::ModeStatusCheck, 0, 0),
                Build(o, ClsData::ModeVersionCheck, 0, 0)};
  s.timely = true;
  return s;
}

const Setup& SetupFor(unsigned which) {
  static const std::vector<Setup> setups = {MakePd3(0), MakePd3(1), MakePd3(2), MakePd3(3),
                                            MakePfbr()};
  return setups[which];
}

Tessaran::Simulator::ControllerConfig ConfigFor(const ControllerOptions& o) {
  Tessaran::Simulator::ControllerConfig c;
  c.series = o.series;
  c.eia485 = o.protocol == ClsData::ProtcolEia485;
  c.id = o.id;
  c.replyChecksum = o.checksum;
  c.unit = o.unit;
  return c;
}

class Run {
 public:
  Run(const Setup& setup, int writes, bool timely, Input& in)
      : setup_(setup),
        timely_(setup.timely || timely),
        writesPerCommand_(writes),
        in_(in),
        controller_(ConfigFor(setup.options)),
        exchange_(kTimeout, writes) {}

  void Step() {
    switch (in_.Choose(14)) {
      case 0:
        return Start();
      case 1:
        return Wrote();
      case 2:
        return Answer(false);
      case 3:
        return Answer(true);
      case 4:
        return LoseReply();
      case 5:
        return Fire(false);
      case 6:
        return Fire(true);
      case 7:
        return Advance();
      case 8:
        return Event([&] { exchange_.Cancel(now_); });
      case 9:
        return Close();
      case 10:
        return Event([&] { exchange_.Bytes(RawBytes(), now_); });
      case 11:
        return StaleBytes();
      case 12:
        return Garbled();
      default:
        return Junk();
    }
  }

  // Once input stops, what is in flight ends within its writes' time, and one that gave way
  // ends too once it is resumed.
  void Finish() {
    for (int turn = 0; turn < 2; ++turn) {
      if (!inFlight_ && givenWay_) Start();
      for (int timer = 0; inFlight_ && timer < 2 * writesPerCommand_ + 2; ++timer) {
        Wrote();
        Fire(false);
      }
      Require(!inFlight_, "a command ends within its writes' time once input stops", log_);
    }
  }

 private:
  struct Write {
    std::string frame;
    int run;                // whose: a command's run, or -1 for a fence
    Clock::time_point due;  // timely: unanswered by then, it is never answered
  };

  void Start() {
    if (inFlight_) return;
    log_ += 'S';
    if (!givenWay_) {
      const unsigned which = in_.Choose(static_cast<unsigned>(setup_.commands.size()));
      command_ = setup_.commands[which].get();
      log_ += static_cast<char>('0' + which);
      ++run_;
      started_ = now_;
      priorWrites_ = 0;
      ownReplies_.clear();
      firstWritten_ = false;
    }
    givenWay_ = false;
    inFlight_ = true;
    exchange_.Stale("", now_);  // the driver reads what waits before it starts a command
    exchange_.Start(*command_, started_, priorWrites_, now_);
    Drain();
  }

  void Wrote() {
    if (unreported_.empty()) return;
    const unsigned serial = unreported_.front();
    unreported_.pop_front();
    Event([&] { exchange_.Written(serial); });
  }

  // The controller answers the oldest write it has not answered, at once or in two pieces.
  void Answer(bool split) {
    const auto w = NextOwed();
    if (!w) return;
    const std::string reply = controller_.Handle(Bare(w->frame));
    if (w->run == run_) ownReplies_.insert(WithoutLineEnds(reply));
    const std::size_t cut = split ? in_.Choose(static_cast<unsigned>(reply.size() + 1)) : 0;
    log_ += split ? 'a' : 'A';
    log_ += Sender(*w);
    if (cut > 0) Event([&] { exchange_.Bytes(std::string_view(reply).substr(0, cut), now_); });
    Event([&] { exchange_.Bytes(std::string_view(reply).substr(cut), now_); });
  }

  void LoseReply() {
    if (const auto w = NextOwed()) {
      log_ += 'X';
      log_ += Sender(*w);
    }
  }

  // The controller's oldest write it has not answered, taken off its list.
  std::optional<Write> NextOwed() {
    while (timely_ && !owed_.empty() && now_ >= owed_.front().due) {
      log_ += 'x';
      owed_.pop_front();
    }
    if (owed_.empty()) return std::nullopt;
    Write w = std::move(owed_.front());
    owed_.pop_front();
    return w;
  }

  // Whose write an answer is to, for a finding's report: a run's last digit, or f for a fence.
  static char Sender(const Write& w) {
    return w.run < 0 ? 'f' : static_cast<char>('0' + w.run % 10);
  }

  // The controller's next answer comes past the line bound: it answers, but nobody can read it.
  void Garbled() {
    if (!NextOwed()) return;
    log_ += 'L';
    Event([&] { exchange_.Bytes(std::string(kMaxLine + 1, 'x') + "\r\n", now_); });
  }

  // The controller's next answer comes broken: a short line that reads as neither acceptance nor
  // refusal (no header, no such letter), so that no broken answer passes for another's.
  void Junk() {
    const auto w = NextOwed();
    if (!w) return;
    const std::string line = Random(1 + in_.Choose(16), "@ON\r\n", '#');
    if (w->run == run_) ownReplies_.insert(line);
    log_ += 'J';
    log_ += Sender(*w);
    Event([&] { exchange_.Bytes(line + "\r\n", now_); });
  }

  void Fire(bool giveWay) {
    now_ = std::max(now_, deadline_);
    log_ += giveWay ? 'G' : 'T';
    Event([&] { exchange_.Timer(now_, giveWay); });
  }

  void Advance() { now_ += std::chrono::milliseconds(in_.Choose(256)); }

  // A new wire owes nothing: what the old one was to answer never comes.
  void Close() {
    owed_.clear();
    unreported_.clear();
    log_ += 'C';
    Event([&] { exchange_.Closed(make_error_code(Tessaran::Errc::LinkError), now_); });
  }

  void StaleBytes() {
    if (inFlight_) return;
    const std::string bytes = RawBytes();
    Event([&] { exchange_.Stale(bytes, now_); });
  }

  // A line of noise, longer than any reply and within the line bound, so that it can neither
  // pass for a reply nor run into the next one: every answer has a known sender.
  std::string RawBytes() {
    std::string bytes = Random(1 + in_.Choose(64), "\n", '\r');
    while (bytes.size() < kNoise) bytes += bytes;
    bytes.resize(std::min(bytes.size(), kMaxLine - 1));
    bytes += '\n';
    log_ += 'B';
    return bytes;
  }

  // `n` bytes from the input, `instead` in place of any of `banned`.
  std::string Random(std::size_t n, std::string_view banned, char instead) {
    std::string bytes(n, '\0');
    for (char& c : bytes) {
      c = static_cast<char>(static_cast<unsigned char>(in_.Choose(256)));
      if (banned.find(c) != std::string_view::npos) c = instead;
    }
    return bytes;
  }

  template <class F>
  void Event(F&& f) {
    f();
    Drain();
  }

  // As the driver does, a fenced command starts again once the actions before it are taken.
  void Drain() {
    for (;;) {
      while (auto action = exchange_.Next()) Take(*action);
      if (!std::exchange(restart_, false)) return;
      exchange_.Stale("", now_);
      exchange_.Start(*command_, started_, priorWrites_, now_);
    }
  }

  void Take(const Exchange::Action& a) {
    switch (a.kind) {
      case Kind::Write: {
        const bool own = a.frame == command_->frame();
        Require(inFlight_, "only a command in flight writes", log_);
        // No sooner than the exchange's own time for the write's replies, which counts from
        // its command's last write.
        owed_.push_back(
            {std::string(a.frame), own ? run_ : -1, now_ + kTimeout * writesPerCommand_});
        log_ += own ? 'w' : 'f';
        unreported_.push_back(exchange_.serial());
        firstWritten_ = firstWritten_ || own;
        return;
      }
      case Kind::Arm:
        deadline_ = a.deadline;
        lapsed_ = lapsed_ || a.about == nullptr;  // nothing is written: owed replies lapse
        return;
      case Kind::Fenced:
        Require(inFlight_, "only a command in flight has a fence", log_);
        log_ += 'F';
        restart_ = true;
        return;
      case Kind::GiveWay:
        Require(inFlight_, "only a command in flight gives way", log_);
        log_ += 'g';
        inFlight_ = false;
        givenWay_ = true;
        priorWrites_ = a.write;
        return;
      case Kind::Complete:
        return Completed(exchange_.TakeOutcome());
      default:
        return;
    }
  }

  void Completed(const Outcome& out) {
    Require(inFlight_, "a command ends once, and only one that was started", log_);
    inFlight_ = false;
    log_ += out.accepted ? "d+" : "d-";
    Require(out.writes >= 0 && out.writes <= writesPerCommand_,
            "a command is written at most writesPerCommand times", log_);
    if (!out.accepted) {
      Require(static_cast<bool>(out.error), "a command not accepted says why", log_);
      return;
    }
    Require(!out.error, "an accepted command has no error", log_);
    Require(firstWritten_ && out.writes >= 1, "only a written command is accepted", log_);
    Require((lapsed_ && !timely_) || ownReplies_.count(out.reply) == 1,
            "an accepted command took the reply to one of its own writes", log_ + " " + out.reply);
  }

  const Setup& setup_;
  bool timely_;
  bool lapsed_ = false;  // owed replies were let lapse: a later answer may pass for another's
  int writesPerCommand_;
  Input& in_;
  Tessaran::Simulator::Controller controller_;
  Exchange exchange_;
  Clock::time_point now_ = Clock::time_point{} + 1h;
  Clock::time_point deadline_ = now_;
  Clock::time_point started_ = now_;
  const PreparedCommand* command_ = nullptr;
  int run_ = 0;
  bool inFlight_ = false;
  bool givenWay_ = false;
  int priorWrites_ = 0;
  bool firstWritten_ = false;
  bool restart_ = false;
  std::deque<unsigned> unreported_;   // the serials of writes not yet reported gone
  std::deque<Write> owed_;            // the controller's unanswered writes, oldest first
  std::set<std::string> ownReplies_;  // the replies to this run's writes that came, as lines
  // The events, for a finding's report: S start (and which command), w and f the command's and
  // a fence's writes, A and a answers (and whose), X a lost one, x one never answered in time,
  // L and J broken ones, T and G timers, g give-way, F fenced, C closed, B noise, d+ and d- the
  // end, accepted or not.
  std::string log_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const Setup& setup = SetupFor(in.Choose(5));
  const int writes = 1 + static_cast<int>(in.Choose(3));
  Run run(setup, writes, in.Choose(2) == 1, in);
  for (std::size_t step = 0; step < size; ++step) run.Step();
  run.Finish();
  return 0;
}
