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

// Every command answered, by its own reply; a retry only where no reply had come in time.
void Delay(Run& run) {
  for (const Result& r : run.Commands(run.Scaled(100))) {
    run.Expect(r.end == End::Accepted, "command " + r.frame + " ended " + Describe(r.end));
    if (r.writes > 1) {
      run.Expect(r.elapsed >= kReplyTimeout, "a retry came before the reply timeout: " + r.frame);
    }
  }
}

void Loss(Run& run, int percent, int commands) {
  run.fault.Loss(percent);
  run.Commands(run.Scaled(commands));
  run.fault.Heal();
}

// After a fault has healed: commands until one is accepted, then a few that must all be.
void ExpectResumes(Run& run, const std::string& after) {
  bool resumed = false;
  for (int i = 0; i < kTriesAfterHeal && !resumed; ++i) {
    resumed = run.Commands(1).back().end == End::Accepted;
  }
  run.Expect(resumed, "no command accepted after " + after);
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
  // only a new connection would drop them, which it leaves to its host.
  if (run.host.KeepsAttribution()) {
    ExpectResumes(run, "the partition healed");
  } else {
    run.Commands(5);
  }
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
    if (auto found = run.host.WaitForLinkLoss(20s)) return static_cast<double>(found->count());
    return std::nullopt;
  }();
  Return(run);
  ExpectResumes(run, "the idle peer came back");
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> all{
      {"delay 20±10 ms", Delay},
      {"loss 5 %", [](Run& run) { Loss(run, 5, 100); }},
      {"loss 30 %", [](Run& run) { Loss(run, 30, 40); }},
      {"partition 10 s mid-command", Partition},
      {"controller restart", Restart},
      {"half-open link", HalfOpen},
  };
  return all;
}

}  // namespace tessaran_net
