/*
 * Drives many controllers at once over a lossy link and checks that answers, latency, memory and
 * descriptors hold up. Each Chain issues a command, and its completion records the outcome in the
 * shared Totals and issues the next, so a chain has one command in flight at a time. The chains
 * draw on one atomic counter until the planned number is used up. Meanwhile the calling thread
 * sleeps on the condition variable in Totals and samples the process at two points, which Soak
 * then compares.
 */
#include "net/soak.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>

#include "net/controller_host.h"
#include "support/process_resources.h"

namespace tessaran_net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMargin = 1500ms;
// Memory may grow by allocator noise between the two samples, not with the commands: a tenth
// of what the process held after the first tenth of them, but never less than this.
constexpr std::size_t kFlatSlackFloorKiB = 1024;
constexpr std::size_t kFlatSlackShare = 10;

// Latencies in 0.1 ms steps up to 10 s: a million samples in fixed memory.
class Histogram {
 public:
  // 12.34 ms lands in bucket 123 and reads back as 12.3. Anything from 10 s up shares the last
  // bucket and reads as 9999.9.
  void Add(double ms) {
    const auto bucket = static_cast<std::size_t>(ms * 10);
    ++counts_[std::min(bucket, counts_.size() - 1)];
    ++total_;
  }
  [[nodiscard]] double Percentile(double fraction) const {
    // The rank counts from zero: with 1000 samples and 0.50 it is 500, so the bucket holding the
    // 501st smallest sample is returned. The fraction has to stay below 1, since seen never
    // exceeds total_. With no samples the loop finds nothing and the result is 0.
    const auto rank = static_cast<uint64_t>(fraction * static_cast<double>(total_));
    uint64_t seen = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      seen += counts_[i];
      if (seen > rank) return static_cast<double>(i) / 10;
    }
    return 0;
  }

 private:
  std::vector<uint32_t> counts_ = std::vector<uint32_t>(100'000);
  uint64_t total_ = 0;
};

// What all chains add up, under one lock: completions come one engine thread at a time.
struct Totals {
  // Guards the tally, the histogram and both counters; the predicates given to WaitUntil read them
  // under it too.
  std::mutex mutex;
  std::condition_variable changed;
  Tally tally;
  Histogram latency;
  long done = 0;
  int chainsEnded = 0;
};

// One controller's commands, each started from the completion of the one before.
class Chain {
 public:
  Chain(const Setup& setup, uint16_t port, ExchangeLog& log, Totals& totals,
        std::atomic<long>& issued, long total,
        const std::shared_ptr<Tessaran::ControllerEngine>& engine)
      : log_(log),
        totals_(totals),
        issued_(issued),
        total_(total),
        controller_(ControllerHost::Options(setup.controllerAddress, port), engine),
        commands_(port) {}

  bool Connect() { return controller_.Connect().accepted; }
  void Start() { Next(); }
  [[nodiscard]] std::chrono::milliseconds Bound() const {
    return ControllerHost::CommandBound(controller_.options());
  }

 private:
  void Next() {
    // Each call draws a ticket, and tickets from total_ on end the chain instead of sending. With
    // 1,000 commands and 10 chains, tickets 0 to 999 send and the next 10 end one chain each, so
    // the split between chains follows their speed.
    if (issued_.fetch_add(1) >= total_) {
      const std::lock_guard lock(totals_.mutex);
      ++totals_.chainsEnded;
      totals_.changed.notify_all();
      return;
    }
    const Command c = commands_.Next();
    if (c.kind == Command::Kind::SetLevel) {
      controller_.SetLevelAsync(c.channel, c.level,
                                [this](const Tessaran::Outcome& o) { Done(FromOutcome(o)); });
    } else {
      controller_.StatusAsync(c.channel,
                              [this](const Tessaran::Result<Tessaran::ChannelStatus>& r) {
                                Done(FromOutcome(r.outcome));
                              });
    }
  }

  void Done(const Result& r) {
    // Checked before the shared lock is taken, as only this chain's own log is involved. A command
    // that ended without a reply skips the lookup and cannot count as misattributed.
    const bool answer = !r.reply.empty() && log_.TakeAnswer(r.frame, r.reply);
    {
      const std::lock_guard lock(totals_.mutex);
      Tally& t = totals_.tally;
      ++t.sent;
      if (r.end == End::Accepted || r.end == End::Refused) ++t.answered;
      if (r.end == End::Timeout) ++t.timeouts;
      if (r.end == End::Closed) ++t.closed;
      if (r.end == End::Failed) ++t.failed;
      // Three writes make two retries.
      if (r.writes > 1) t.retries += static_cast<std::size_t>(r.writes - 1);
      if (answer) ++t.matching;
      if (!r.reply.empty() && !answer) AddMisattribution(t, r, false);
      if (r.elapsed > Bound() + kMargin) ++t.beyondBound;
      // The histogram takes the place of the tally's latencyMs, which would grow with every
      // command.
      totals_.latency.Add(std::chrono::duration<double, std::milli>(r.elapsed).count());
      ++totals_.done;
    }
    totals_.changed.notify_all();
    // Comes after the outcome is recorded, and outside the lock, because Next takes the same mutex
    // when the chain ends. So once chainsEnded reaches the number of controllers, every outcome is
    // already in the totals.
    Next();
  }

  ExchangeLog& log_;
  Totals& totals_;
  std::atomic<long>& issued_;
  long total_;
  Tessaran::Controller controller_;
  CommandSequence commands_;
};

struct Footprint {
  std::size_t residentKiB = 0;
  tessaran_test::Resources resources;

  static Footprint Now() { return {tessaran_test::ResidentKiB(), tessaran_test::CountResources()}; }
  std::string Describe(const char* when) const {
    std::ostringstream s;
    s << when << ": " << residentKiB << " KiB resident, " << resources.fds << " descriptors, "
      << resources.threads << " threads";
    return s.str();
  }
};

// Waits until `reached` holds, printing progress now and then.
void WaitUntil(Totals& totals, const std::function<bool()>& reached, long total) {
  std::unique_lock lock(totals.mutex);
  // The wait gives up the lock while it sleeps and holds it again for the predicate and the
  // progress line. There is no overall limit: it goes on, with a line each 30 s, until the
  // predicate holds.
  while (!totals.changed.wait_for(lock, 30s, reached)) {
    std::cout << "  soak: " << totals.done << " of " << total << " commands" << std::endl;
  }
}

// Connects every controller, starts every chain with the link lossy, and takes the footprint
// after the first tenth of the commands and after the last.
std::pair<Footprint, Footprint> RunChains(const Setup& setup, const SoakPlan& plan,
                                          ControllerSide& side, LinkFault& fault, Totals& totals,
                                          Row& row) {
  // Declared before the chains, which keep a reference to it, so that it is destroyed after them.
  std::atomic<long> issued{0};
  auto engine = std::make_shared<Tessaran::ControllerEngine>(1);
  // Completions capture the chain's address, so each chain sits behind a pointer and stays put
  // while the vector grows.
  std::vector<std::unique_ptr<Chain>> chains;
  for (int i = 0; i < plan.controllers; ++i) {
    chains.push_back(std::make_unique<Chain>(setup, side.port(i), side.log(i), totals, issued,
                                             plan.commands, engine));
    // A chain that did not connect is still started below: the last wait counts ended chains
    // against all controllers and would not finish without it.
    if (!chains.back()->Connect()) {
      row.failures.push_back("controller " + std::to_string(i) + " did not connect");
    }
  }
  // Loss begins only after the connects, so they run on an unimpaired link.
  fault.Loss(plan.lossPercent);
  for (auto& c : chains) c->Start();
  WaitUntil(
      totals, [&] { return totals.done >= plan.commands / 10; }, plan.commands);
  const Footprint early = Footprint::Now();
  WaitUntil(
      totals, [&] { return totals.chainsEnded == plan.controllers; }, plan.commands);
  // Taken while the chains and the engine still exist, as in the early sample, so that the two can
  // be compared.
  const Footprint late = Footprint::Now();
  fault.Heal();
  return {early, late};
}

}  // namespace

Row Soak(const Setup& setup, const SoakPlan& plan) {
  Row row;
  row.api = "Controller";
  row.scenario = "soak: " + std::to_string(plan.commands) + " commands to " +
                 std::to_string(plan.controllers) + " controllers, loss " +
                 std::to_string(plan.lossPercent) + " %";
  LinkFault fault(setup.linkScript, setup.linkId);
  ControllerSide side(setup.controllerNetns, setup.controllerAddress, setup.port, plan.controllers);
  const tessaran_test::Resources baseline = tessaran_test::BaselineResources();
  Totals totals;
  const auto [early, late] = RunChains(setup, plan, side, fault, totals, row);
  row.memory = early.Describe("after 10 %") + "; " + late.Describe("at the end");
  // At 40,000 KiB early the slack is 4,000; at 6,000 a tenth would be 600, so the floor of 1,024
  // applies. Descriptors and threads get no slack and must be equal.
  const std::size_t slackKiB =
      std::max<std::size_t>(kFlatSlackFloorKiB, early.residentKiB / kFlatSlackShare);
  if (late.residentKiB > early.residentKiB + slackKiB || !(late.resources == early.resources)) {
    row.failures.push_back("not flat: " + row.memory);
  }
  const std::lock_guard lock(totals.mutex);
  row.tally = totals.tally;
  row.latency = {{totals.latency.Percentile(0.50), totals.latency.Percentile(0.99)}};
  // No misattribution is excused here, not even one after a timeout.
  Judge(row, true);
  const Footprint after{0, tessaran_test::WaitForResources(baseline, 10s)};
  if (!(after.resources == baseline)) row.failures.push_back("leak: " + after.Describe("after"));
  return row;
}

}  // namespace tessaran_net
