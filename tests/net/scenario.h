#pragma once

// One scenario run for one host API: the link fault, the simulated controller, the commands,
// and what the outcome rows say. Scenarios are plain functions of a Run, so the same table of
// them serves every API.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/command_sequence.h"
#include "net/controller_side.h"
#include "net/host.h"
#include "net/link_fault.h"
#include "net/tally.h"

namespace tessaran_net {

struct Setup {
  std::string controllerNetns;
  std::string controllerAddress;
  uint16_t port = 40001;
  std::string linkScript;
  std::string linkId;
  int scale = 1;  // the long form multiplies command counts by this
};

using HostFactory = std::function<std::unique_ptr<Host>(const std::string& address, uint16_t port)>;

struct Row {
  std::string scenario;
  std::string api;
  Tally tally;
  std::vector<double> reconnectMs;
  std::optional<double> idleDetectMs;  // how long an idle half-open link took to be noticed
  std::optional<double> busyDetectMs;  // and one with commands in flight
  std::string leak;                    // empty when none
  std::optional<std::pair<double, double>> latency;  // p50 and p99 when not from the tally
  std::string memory;                                // resident memory and descriptors seen
  std::vector<std::string> failures;
};

class Run {
 public:
  Run(const Setup& setup, Host& host, ControllerSide& side, LinkFault& fault, Row& row);

  // Runs `n` commands; after one that lost the connection, `recover` lets the host mend it
  // the way its API asks (the classic host connects anew).
  std::vector<Result> Commands(int n, bool recover = true);
  Result One();
  // Mends the connection the way the host's API asks, as after a lost one.
  void Recover();
  void Expect(bool condition, const std::string& what);
  int Scaled(int n) const { return n * setup_.scale; }

  Host& host;
  ControllerSide& side;
  LinkFault& fault;
  Row& row;

 private:
  const Setup& setup_;
  CommandSequence commands_;
  int connection_ = 1;
  int level_ = 0;
  std::vector<Result> all_;
  friend Row Execute(const struct Scenario&, const Setup&, const HostFactory&);
};

struct Scenario {
  std::string name;
  std::function<void(Run&)> body;
};

const std::vector<Scenario>& Scenarios();

// Turns a row's tally into failures: misattributions (but, for an API that does not keep
// attribution, those after a timeout) and late outcomes.
void Judge(Row& row, bool keepsAttribution);

// Runs one scenario against a fresh simulator and host; checks outcomes and leaks.
Row Execute(const Scenario& scenario, const Setup& setup, const HostFactory& makeHost);

}  // namespace tessaran_net
