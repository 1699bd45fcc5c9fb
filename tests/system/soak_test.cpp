// A long run against the simulator with a random reply fault on every command: delayed, not
// answered, split into pieces, garbage before or instead of the reply. Sessions and bare
// transports run side by side, each on a host thread of its own with its own simulator.
//
// Every receive must end exactly once. For a transport the test counts its callbacks. A
// session keeps its callback to itself, so its receives are counted by what the transport writes
// to the console: the receive thread echoes a reply it took, and the host thread writes the
// retry count before the tick at the limit ends an unanswered receive. No two sessions share
// both channel and reply checksum, so the echo of a reply names its session; the transports'
// controllers answer with an EIA-485 pair, so their replies never look like a session's.
//
// TESSARAN_SOAK_SEED=n repeats a run (the seed is printed).

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "simulator/server.h"
#include "support/frames.h"
#include "support/process_resources.h"
#include "support/recorders.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::ClsTcpIpComTh;
using Tessaran::ManagementMain;
using Tessaran::MessageLoop;
namespace Sim = Tessaran::Simulator;

// Two sessions per channel: one controller answers with a checksum, the other without.
constexpr int kSessions = 16;
constexpr int kSessionCommands = 1250;
constexpr int kTransports = 8;
constexpr int kTransportCommands = 1000;

enum class Kind { Plain, Delay, Split, GarbageBefore, NoReply, GarbageInstead };

bool Answered(Kind kind) {
  return kind != Kind::NoReply && kind != Kind::GarbageInstead;
}

// Unanswered commands cost a second each, so they are kept rare; replies come well before the
// first tick, so a reply and a tick never race for the same receive.
Kind PickKind(std::mt19937& rng) {
  const int roll = std::uniform_int_distribution<int>(0, 999)(rng);
  if (roll < 500) return Kind::Plain;
  if (roll < 700) return Kind::Delay;
  if (roll < 850) return Kind::Split;
  if (roll < 980) return Kind::GarbageBefore;
  return roll < 990 ? Kind::NoReply : Kind::GarbageInstead;
}

Sim::Faults FaultsFor(Kind kind, std::mt19937& rng) {
  const auto upTo = [&](int n) { return std::uniform_int_distribution<int>(0, n)(rng); };
  Sim::Faults f;
  switch (kind) {
    case Kind::Plain:
      break;
    case Kind::Delay:
      f.replyDelay = std::chrono::milliseconds(1 + upTo(49));
      break;
    case Kind::Split:
      f.splitPieces = static_cast<unsigned>(2 + upTo(6));
      f.splitPause = std::chrono::milliseconds(upTo(15));
      break;
    case Kind::GarbageBefore:
      f.garbage = Sim::Garbage::Before;
      break;
    case Kind::NoReply:
      f.dropEvery = 1;
      break;
    case Kind::GarbageInstead:
      f.garbage = Sim::Garbage::Instead;
      break;
  }
  return f;
}

// A reply frame worked out here: the body, its byte sum's low byte in hex, CR LF.
std::string WithChecksum(const std::string& body) {
  unsigned sum = 0;
  for (const char c : body) sum += static_cast<unsigned char>(c);
  const char* hex = "0123456789ABCDEF";
  return body + hex[(sum >> 4) & 0xF] + hex[sum & 0xF] + "\r\n";
}

int ChannelOf(int session) {
  return session % 8;
}
bool ChecksumOf(int session) {
  return session < 8;
}

// A PD3 controller's acceptance as session k's controller writes it, and with an EIA-485 pair.
std::string SessionReply(int session) {
  const std::string body = "@0" + std::to_string(ChannelOf(session)) + "O";
  return ChecksumOf(session) ? WithChecksum(body) : body + "\r\n";
}
std::string TransportReply(int channel, int id) {
  return WithChecksum("@0" + std::to_string(channel) + "O" + std::to_string(id));
}

enum class End { None, Echo, Tick };

// Counts each session's receive ends from the console, as the header describes.
class SessionEnds {
 public:
  SessionEnds() {
    for (int k = 0; k < kSessions; ++k) replies_.push_back(SessionReply(k));
    previous_ = Tessaran::SetConsoleWriter([this](const std::string& text) { Write(text); });
  }
  ~SessionEnds() { Tessaran::SetConsoleWriter(std::move(previous_)); }
  SessionEnds(const SessionEnds&) = delete;
  SessionEnds& operator=(const SessionEnds&) = delete;

  // Marks the calling thread as the host thread of `session`, or of a bare transport (-1), for
  // the life of the mark: a thread's id goes to another thread once it has ended.
  class Host {
   public:
    Host(SessionEnds& ends, int session) : ends_(ends) {
      std::lock_guard lock(ends_.mutex_);
      ends_.hosts_[std::this_thread::get_id()] = session;
    }
    ~Host() {
      std::lock_guard lock(ends_.mutex_);
      ends_.hosts_.erase(std::this_thread::get_id());
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

   private:
    SessionEnds& ends_;
  };

  int Ends(int session) const {
    std::lock_guard lock(mutex_);
    return ends_[session];
  }
  End Last(int session) const {
    std::lock_guard lock(mutex_);
    return last_[session];
  }
  int Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  void Write(const std::string& text) {
    static const std::string kRetryCount = "재시도 횟수:";
    std::lock_guard lock(mutex_);
    const auto host = hosts_.find(std::this_thread::get_id());
    if (host != hosts_.end()) {
      // A host writes commands and retry lines; the count line at the limit ends the receive.
      if (host->second >= 0 && text.starts_with(kRetryCount) &&
          std::stoi(text.substr(kRetryCount.size())) >= 3) {
        Count(host->second, End::Tick);
      }
      return;
    }
    // An echo is everything the receive read: a reply that came late to a receive already
    // ended (one answering a retry, say) may stand ahead of the one that ended this receive.
    for (int k = 0; k < kSessions; ++k) {
      if (text.find(replies_[k]) != std::string::npos) return Count(k, End::Echo);
    }
    // Anything else is a transport's. An empty echo is a receive that failed, which none should.
    if (text == "\n") ++failures_;
  }

  void Count(int session, End how) {
    ++ends_[session];
    last_[session] = how;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> replies_;
  std::map<std::thread::id, int> hosts_;
  int ends_[kSessions] = {};
  End last_[kSessions] = {};
  int failures_ = 0;
  Tessaran::OutputWriter previous_;
};

struct Report {
  int commands = 0;
  int ends = 0;  // receive ends counted (callbacks for transports)
  int answered = 0;
  int unanswered = 0;
  std::string problem;  // the first thing that went wrong; empty when none

  void Note(const std::string& what) {
    if (problem.empty()) problem = what;
  }
};

Sim::Options SimulatorOptions(bool eia485, int id, bool checksum) {
  Sim::Options options;
  options.port = 0;
  options.controller.eia485 = eia485;
  options.controller.id = id;
  options.controller.replyChecksum = checksum;
  return options;
}

void RunSession(int k, uint32_t seed, SessionEnds& ends, Report& report) {
  std::mt19937 rng(seed);
  const SessionEnds::Host host(ends, k);
  Sim::Server server(SimulatorOptions(false, 0, ChecksumOf(k)));
  ManagementMain session;
  if (!session.Connect("127.0.0.1", server.port())) return report.Note("connect failed");
  for (int i = 0; i < kSessionCommands; ++i) {
    const Kind kind = PickKind(rng);
    server.SetFaults(FaultsFor(kind, rng));
    const int before = ends.Ends(k);
    try {
      if (!session.SetValue(ChannelOf(k), i % 256)) return report.Note("SetValue returned false");
    } catch (const std::exception& e) {
      return report.Note(std::string("SetValue threw: ") + e.what());
    }
    ++report.commands;
    if (!MessageLoop::RunUntil([&] { return ends.Ends(k) > before; }, 10s)) {
      return report.Note("a receive did not end, command " + std::to_string(i) + " of kind " +
                         std::to_string(static_cast<int>(kind)));
    }
    const End expected = Answered(kind) ? End::Echo : End::Tick;
    if (ends.Last(k) != expected) {
      report.Note("a receive ended the wrong way, command " + std::to_string(i));
    }
    ++(Answered(kind) ? report.answered : report.unanswered);
  }
  MessageLoop::RunFor(1200ms);  // a receive ended twice would show now
  report.ends = ends.Ends(k);
  session.DisConnect();
  if (server.counters().commandsReceived < static_cast<uint64_t>(report.commands)) {
    report.Note("commands went missing");
  }
}

// Callbacks of one transport, counted per receive.
class Receipts {
 public:
  Tessaran::ClsAbstractCom::MyThreadCallback Next() {
    std::lock_guard lock(state_->mutex);
    const std::size_t index = state_->calls.size();
    state_->calls.push_back(0);
    state_->outcomes.emplace_back();
    return [state = state_, index](ClsData::ErrorCode code, const std::string& text) {
      std::lock_guard lock(state->mutex);
      ++state->calls[index];
      state->outcomes[index] = {code, text};
    };
  }
  int Calls(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    return state_->calls[index];
  }
  std::pair<ClsData::ErrorCode, std::string> Outcome(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    return state_->outcomes[index];
  }
  std::size_t Size() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls.size();
  }
  // Receives whose callback did not come exactly once.
  int Wrong() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(
        std::count_if(state_->calls.begin(), state_->calls.end(), [](int n) { return n != 1; }));
  }
  int Total() const {
    std::lock_guard lock(state_->mutex);
    int total = 0;
    for (const int n : state_->calls) total += n;
    return total;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<int> calls;
    std::vector<std::pair<ClsData::ErrorCode, std::string>> outcomes;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::string TransportCommand(int channel, int id, int level) {
  return tessaran_test::DimmerFrame(channel, level, ClsData::ProtcolEia485, id);
}

// Besides the faults: now and then a burst of commands sent without waiting (each Send ends the
// receive before it), and a Close while a receive is pending; both are followed by a new
// connection, since replies to ended receives are still on their way in the old one.
void RunTransport(int worker, uint32_t seed, SessionEnds& ends, Report& report) {
  std::mt19937 rng(seed);
  const SessionEnds::Host host(ends, -1);
  const int id = 50 + worker;
  const int channel = worker % 8;
  Sim::Server server(SimulatorOptions(true, id, true));
  Receipts receipts;
  std::unique_ptr<ClsTcpIpComTh> t;
  const auto reopen = [&] {
    if (t) t->Close();
    t = std::make_unique<ClsTcpIpComTh>("127.0.0.1", server.port());
    return t->Open();
  };
  if (!reopen()) return report.Note("open failed");
  const auto start = [&](int level) {
    t->Send(TransportCommand(channel, id, level));
    ++report.commands;
    const std::size_t index = receipts.Size();
    if (!t->ReceiveStart(receipts.Next())) report.Note("ReceiveStart returned false");
    return index;
  };
  for (int i = 0; report.commands < kTransportCommands && report.problem.empty(); ++i) {
    const int roll = std::uniform_int_distribution<int>(0, 999)(rng);
    const Kind kind = PickKind(rng);
    server.SetFaults(FaultsFor(kind, rng));
    if (roll < 30) {
      for (int n = 0; n < 3; ++n) start(i % 256);
    }
    const std::size_t index = start(i % 256);
    // Ends the receive here, unless the reply has just come and the receive thread ends it.
    if (roll >= 30 && roll < 35) t->Close();
    if (!MessageLoop::RunUntil([&] { return receipts.Calls(index) > 0; }, 10s)) {
      return report.Note("a receive did not end, command " + std::to_string(i));
    }
    const auto [code, text] = receipts.Outcome(index);
    if (roll < 35) {
      if (!reopen()) return report.Note("reopen failed");
      continue;
    }
    const std::string reply = TransportReply(channel, id);
    const bool ok = Answered(kind) ? code == ClsData::NoError && text.ends_with(reply)
                                   : code == ClsData::Timeout && text.empty();
    if (!ok) report.Note("wrong outcome for command " + std::to_string(i) + ": " + text);
    ++(Answered(kind) ? report.answered : report.unanswered);
  }
  MessageLoop::RunFor(1200ms);
  t->Close();
  t.reset();
  report.ends = receipts.Total();
  if (receipts.Wrong() != 0) report.Note("a receive's callback did not come exactly once");
}

uint32_t Seed() {
  if (const char* given = std::getenv("TESSARAN_SOAK_SEED")) {
    return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

TEST(Soak, EveryReceiveEndsExactlyOnceUnderRandomReplyFaults) {
  const uint32_t seed = Seed();
  std::printf("soak seed: %u (TESSARAN_SOAK_SEED=%u repeats this run)\n", seed, seed);
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput debug;  // keeps the debug output; the console is counted below
  SessionEnds ends;
  const auto baseline = tessaran_test::BaselineResources();

  std::vector<Report> sessions(kSessions);
  std::vector<Report> transports(kTransports);
  {
    std::vector<std::jthread> workers;
    for (int k = 0; k < kSessions; ++k) {
      workers.emplace_back(RunSession, k, seed + k, std::ref(ends), std::ref(sessions[k]));
    }
    for (int w = 0; w < kTransports; ++w) {
      workers.emplace_back(RunTransport, w, seed + 100 + w, std::ref(ends),
                           std::ref(transports[w]));
    }
  }

  Report sessionTotal;
  for (int k = 0; k < kSessions; ++k) {
    const Report& r = sessions[k];
    EXPECT_EQ(r.problem, "") << "session " << k;
    EXPECT_EQ(r.commands, kSessionCommands) << "session " << k;
    EXPECT_EQ(r.ends, r.commands) << "session " << k;
    sessionTotal.commands += r.commands;
    sessionTotal.ends += r.ends;
    sessionTotal.answered += r.answered;
    sessionTotal.unanswered += r.unanswered;
  }
  Report transportTotal;
  for (int w = 0; w < kTransports; ++w) {
    const Report& r = transports[w];
    EXPECT_EQ(r.problem, "") << "transport " << w;
    EXPECT_EQ(r.ends, r.commands) << "transport " << w;
    transportTotal.commands += r.commands;
    transportTotal.ends += r.ends;
    transportTotal.answered += r.answered;
    transportTotal.unanswered += r.unanswered;
  }
  EXPECT_EQ(ends.Failures(), 0) << "receives that failed on their own thread";
  EXPECT_EQ(boxes.Count(), 0U);
  EXPECT_EQ(tessaran_test::WaitForResources(baseline, 5s), baseline);
  std::printf(
      "sessions: %d commands, %d receive ends counted (%d answered, %d unanswered)\n"
      "transports: %d commands, %d callbacks counted (%d answered, %d unanswered, %d in bursts "
      "or closed)\n",
      sessionTotal.commands, sessionTotal.ends, sessionTotal.answered, sessionTotal.unanswered,
      transportTotal.commands, transportTotal.ends, transportTotal.answered,
      transportTotal.unanswered,
      transportTotal.commands - transportTotal.answered - transportTotal.unanswered);
}

}  // namespace
