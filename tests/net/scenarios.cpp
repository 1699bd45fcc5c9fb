#include <algorithm>
#include <chrono>
#include <thread>

#include "net/scenario.h"

namespace tessaran_net {
namespace {

using namespace std::chrono_literals;

// Both APIs wait this long for a reply before writing a command again.
constexpr auto kReplyTimeout = 1000ms;
// A partition starts this long after the command's write, while its reply is held back.
constexpr auto kPartitionAfter = 150ms;
constexpr auto kHeldReply = 500ms;
constexpr auto kPartition = 10s;
constexpr int kTriesAfterHeal = 6;
constexpr auto kDown = 3s;
constexpr auto kConnectMargin = 1500ms;
// Longer than any API's dead-peer bound, so that a vanished peer is found before it returns.
constexpr auto kAway = 8s;
// How often a busy host commands a vanished peer.
constexpr auto kBusyEvery = 300ms;
// A loaded machine may notice a dead peer somewhat after the API's bound.
constexpr auto kDetectMargin = 2s;

// Every command answered, by its own reply; a retry only where no reply had come in time.
void Delay(Run& run) {
  for (const Result& r : run.Commands(run.Scaled(100))) {
    run.Expect(r.end == End::Accepted, "command " + r.frame + " ended " + Describe(r.end));
    if (r.writes > 1) {
      run.Expect(r.elapsed >= kReplyTimeout, "a retry came before the reply timeout: " + r.frame);
    }
  }
}

// TCP retransmits what the link loses, so most commands still get their own reply; a run in
// which they all time out fails. The classic transport writes a command once from a
// connection's third write on, so at 30 % loss one stall of TCP's retransmission can take a
// whole run of its commands: it is held to a quarter of the share.
void Loss(Run& run, int percent, int commands, double answeredAtLeast) {
  if (run.host.Api() == "classic") answeredAtLeast /= 4;
  run.fault.Loss(percent);
  const std::vector<Result> results = run.Commands(run.Scaled(commands));
  run.fault.Heal();
  const auto answered = std::count_if(results.begin(), results.end(), [](const Result& r) {
    return r.end == End::Accepted || r.end == End::Refused;
  });
  const double fraction = static_cast<double>(answered) / static_cast<double>(results.size());
  run.Expect(fraction >= answeredAtLeast, "only " + std::to_string(answered) + " of " +
                                              std::to_string(results.size()) + " answered");
}

// After a fault has healed: commands until one is accepted, then a few that must all be.
void ExpectResumes(Run& run, const std::string& after, int tries = kTriesAfterHeal) {
  bool resumed = false;
  std::string ends;
  for (int i = 0; i < tries && !resumed; ++i) {
    const End end = run.Commands(1).back().end;
    resumed = end == End::Accepted;
    ends += std::string(ends.empty() ? "" : ", ") + Describe(end);
  }
  run.Expect(resumed, "no command accepted after " + after + " (" + ends + ")");
  for (const Result& r : run.Commands(4, false)) {
    run.Expect(r.end == End::Accepted,
               "after " + after + ": " + r.frame + " ended " + Describe(r.end));
  }
}

void Partition(Run& run) {
  run.Commands(4);
  Tessaran::Simulator::Faults held;
  held.replyDelay = kHeldReply;
  run.side.SetFaults(held);
  std::jthread cut([&run] {
    std::this_thread::sleep_for(kPartitionAfter);
    run.fault.Partition();
    std::this_thread::sleep_for(kPartition);
    run.fault.Heal();
  });
  const Result r = run.One();
  run.Expect(r.end == End::Timeout,
             std::string("the command across the partition ended ") + Describe(r.end));
  run.side.SetFaults({});
  cut.join();
  // The classic transport leaves the late replies waiting, each taken by the next command;
  // its host drops them with a new connection, as that API asks.
  if (!run.host.KeepsAttribution()) run.Recover();
  ExpectResumes(run, "the partition healed");
}

void Restart(Run& run) {
  run.Commands(4);
  const int losses = run.host.LinkLosses();
  run.side.Stop();
  run.side.Start();
  ExpectResumes(run, "the controller restarted");
  run.Expect(run.host.LinkLosses() > losses, "the closed connection was not reported");

  // Down for a while: an API that connects again by itself keeps trying, its waits growing but
  // bounded, so it is back at most one longest wait (and a connect) after the controller.
  run.side.Stop();
  std::this_thread::sleep_for(kDown);
  run.side.Start();
  ExpectResumes(run, "the controller was down for a while");
  const std::vector<double> reconnects = run.host.ReconnectMs();
  const auto longest = run.host.LongestReconnectWait();
  if (longest.count() > 0 && !reconnects.empty()) {
    const auto limit = kDown + longest + kConnectMargin;
    run.Expect(reconnects.back() <= static_cast<double>(limit.count()),
               "back after " + std::to_string(reconnects.back()) + " ms");
  }
}

// The simulator goes while the link is cut, so neither its FIN nor a reset reaches the host.
void Vanish(Run& run) {
  run.fault.Partition();
  run.side.Stop();
}

void Return(Run& run) {
  run.side.Start();
  run.fault.Heal();
}

// Found within the API's bound, when it promises one.
void ExpectFound(Run& run, std::optional<double> foundMs, const std::string& how) {
  const auto bound = run.host.DeadPeerBound();
  if (!bound) return;
  const auto limit = static_cast<double>((*bound + kDetectMargin).count());
  run.Expect(foundMs && *foundMs <= limit,
             how + " vanished peer found after " +
                 (foundMs ? std::to_string(static_cast<int>(*foundMs)) + " ms" : "never") +
                 ", beyond " + std::to_string(bound->count()) + " ms");
}

void HalfOpen(Run& run) {
  run.Commands(4);
  Vanish(run);
  const Result r = run.One();
  run.Expect(r.end == End::Timeout,
             std::string("a command to a vanished peer ended ") + Describe(r.end));
  Return(run);
  ExpectResumes(run, "the peer came back");

  // An idle link has nothing in flight to time out: only probes of the connection find it.
  Vanish(run);
  run.row.idleDetectMs = [&]() -> std::optional<double> {
    if (auto found = run.host.WaitForLinkLoss(kAway)) return static_cast<double>(found->count());
    return std::nullopt;
  }();
  ExpectFound(run, run.row.idleDetectMs, "an idle");
  Return(run);
  ExpectResumes(run, "the idle peer came back");
}

// The peer vanishes while the host keeps commanding it: with bytes always unacknowledged the
// kernel holds keepalive back and retransmits, so only a bound on that finds the peer.
void VanishedBusy(Run& run) {
  run.Commands(4);
  const int losses = run.host.LinkLosses();
  Vanish(run);
  const auto start = std::chrono::steady_clock::now();
  std::optional<double> found;
  while (std::chrono::steady_clock::now() - start < kAway) {
    run.Commands(1, false);
    if (!found && run.host.LinkLosses() > losses) {
      found = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
    }
    std::this_thread::sleep_for(kBusyEvery);
  }
  run.row.busyDetectMs = found;
  ExpectFound(run, found, "a busy");
  Return(run);
  ExpectResumes(run, "the busy peer came back", 15);
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> all{
      {"delay 20±10 ms", Delay},
      {"loss 5 %", [](Run& run) { Loss(run, 5, 100, 0.8); }},
      {"loss 30 %", [](Run& run) { Loss(run, 30, 40, 0.4); }},
      {"partition 10 s mid-command", Partition},
      {"controller restart", Restart},
      {"half-open link", HalfOpen},
      {"vanished peer, commands in flight", VanishedBusy},
  };
  return all;
}

}  // namespace tessaran_net
