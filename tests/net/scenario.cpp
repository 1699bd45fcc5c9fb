/*
 * Runs one scenario against a newly started simulated controller and a host from the given
 * factory, and turns what happened into a Row. Execute hands a Run to the scenario's body, and the
 * results of commands given through it gather in all_. Once the host is gone, Count holds them
 * against the simulator's log and Judge turns the counts into failures. The resource baseline is
 * taken after the simulators start and before the host is made, so whatever the host leaves behind
 * shows as a difference.
 */
#include "net/scenario.h"

#include <exception>
#include <sstream>

#include "support/process_resources.h"

namespace tessaran_net {
namespace {

using namespace std::chrono_literals;

// A loaded machine may finish an outcome somewhat after the API's own bound.
constexpr auto kMargin = 1500ms;
constexpr std::size_t kFailuresKept = 8;

}  // namespace

const char* Describe(End end) {
  switch (end) {
    case End::Accepted:
      return "accepted";
    case End::Refused:
      return "refused";
    case End::Timeout:
      return "timed out";
    case End::Closed:
      return "closed";
    case End::Failed:
      return "failed";
  }
  return "?";
}

Run::Run(const Setup& setup, Host& h, ControllerSide& s, LinkFault& f, Row& r)
    : host(h), side(s), fault(f), row(r), setup_(setup) {}

Result Run::One() {
  const Command command = commands_.Next();
  // Taken before the host gets the command: Count accepts only exchanges stamped at or after this
  // moment, so a later stamp could reject the command's own answer.
  const auto started = std::chrono::steady_clock::now();
  Result r = host.Run(command);
  r.started = started;
  r.connection = connection_;
  all_.push_back(r);
  return r;
}

std::vector<Result> Run::Commands(int n, bool recover) {
  std::vector<Result> results;
  for (int i = 0; i < n; ++i) {
    results.push_back(One());
    const End end = results.back().end;
    if (!recover || (end != End::Closed && end != End::Failed)) continue;
    Recover();
  }
  return results;
}

void Run::Recover() {
  // Results carry this number and Count remembers unanswered commands by it, so a timeout on the
  // old connection excuses nothing on the new one.
  ++connection_;
  host.Recover();
}

void Run::Expect(bool condition, const std::string& what) {
  if (!condition && row.failures.size() < kFailuresKept) row.failures.push_back(what);
}

void Judge(Row& row, bool keepsAttribution) {
  const auto has = [](const std::string& m, const char* tag) {
    return m.find(tag) != std::string::npos;
  };
  for (const std::string& m : row.tally.misattributions) {
    // The tag has to match the text AddMisattribution appends; reword one alone and excused
    // entries turn into failures.
    if (!keepsAttribution && has(m, "(after a timeout")) {
      // The classic transport promises nothing once a command went unanswered.
    } else if (row.failures.size() < kFailuresKept) {
      row.failures.push_back("misattributed " + m);
    }
  }
  // Only so many are kept as text; the counts judge them all.
  const Tally& t = row.tally;
  // With 5 misattributed, 3 of them after a timeout, a host that keeps attribution fails for 5 and
  // one that does not for 2.
  const std::size_t excused = keepsAttribution ? 0 : t.misattributedAfterTimeout;
  if (t.misattributed > excused)
    row.failures.push_back(std::to_string(t.misattributed - excused) + " misattributed in all");
  if (row.tally.beyondBound != 0) {
    row.failures.push_back(std::to_string(row.tally.beyondBound) + " outcomes beyond the bound");
  }
}

Row Execute(const Scenario& scenario, const Setup& setup, const HostFactory& makeHost) {
  Row row;
  row.scenario = scenario.name;
  LinkFault fault(setup.linkScript, setup.linkId);
  ControllerSide side(setup.controllerNetns, setup.controllerAddress, setup.port);
  const tessaran_test::Resources baseline = tessaran_test::BaselineResources();
  std::vector<Result> results;
  std::chrono::milliseconds bound{0};
  bool keepsAttribution = true;
  try {
    auto host = makeHost(side.address(), side.port());
    row.api = host->Api();
    bound = host->Bound();
    keepsAttribution = host->KeepsAttribution();
    Run run(setup, *host, side, fault, row);
    if (host->Connect()) {
      scenario.body(run);
    } else {
      run.Expect(false, "the first connect failed");
    }
    host->Close();
    row.reconnectMs = host->ReconnectMs();
    // After an exception this copy is not reached: results stays empty, the tally is all zeros and
    // the failure text tells what stopped the run.
    results = run.all_;
  } catch (const std::exception& e) {
    row.failures.push_back(std::string("stopped by ") + e.what());
  }
  fault.Heal();
  row.tally = Count(results, side.log().Exchanges(), bound, kMargin);
  Judge(row, keepsAttribution);
  // The simulators live in this process: a connection the host's kernel gave up while the
  // link lost its reset would count as the host's. Started afresh, they hold what they held at
  // the baseline.
  for (int i = 0; i < side.count(); ++i) side.Start(i);
  const tessaran_test::Resources after = tessaran_test::WaitForResources(baseline, 10s);
  if (!(after == baseline)) {
    std::ostringstream leak;
    leak << after.fds << " descriptors, " << after.threads << " threads after; " << baseline.fds
         << ", " << baseline.threads << " before";
    row.leak = leak.str();
    row.failures.push_back("leak: " + row.leak);
  }
  return row;
}

}  // namespace tessaran_net
