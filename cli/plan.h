#pragma once

// What a command line, a batch file or a recipe asks for, as a list of steps: one command for
// one controller (and channel), in the order they are to go out. A plan runs on one connection
// per controller; the steps of different controllers may run at the same time.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "exchange.h"
#include "link.h"
#include "options.h"
#include "request.h"

namespace Tessaran::Cli {

struct Step {
  std::size_t target = 0;  // in Plan::targets
  int channel = 0;         // from 1; 0 for a command without a channel, kAllChannels for "FF"
  std::string words;       // "set 120", as output lines name the command
  Request request;
  int line = 0;  // the line of a batch file; 0 for the command line
};

constexpr int kAllChannels = -1;

struct Plan {
  std::shared_ptr<const Station> station;  // loaded when a name asks for it
  std::deque<Target> targets;              // a deque: links refer to their target
  std::vector<Step> steps;
};

// The station file of the options (--station, TESSARAN_STATION, ./tessaran.toml, the user's
// config folder); a usage error when there is none or it has problems.
std::shared_ptr<const Station> LoadStation(const Options& options);

// Adds the steps of one controller command (`inv.command`): its CHANNELS@NAME arguments,
// --controller and --all-controllers name controllers of the station file, -c lists channels.
// Throws UsageError.
void AddSteps(const Invocation& inv, Plan& plan, int line = 0);

// Adds a recipe's levels, one step per channel.
void AddRecipe(const StationRecipe& recipe, const Options& options, Plan& plan);

struct RunSettings {
  bool concurrent = false;  // each controller's steps on a thread of its own
  bool keepGoing = false;   // go on after a failed step
  bool json = false;
  bool progress = false;  // a progress line on a terminal for a run longer than a second
};

// The links of a plan, one per controller (controllers on one serial device share its bus),
// kept open from one run of its steps to the next.
class Runner {
 public:
  explicit Runner(const Plan& plan);
  // Every step, each controller's in order and the controllers at once; a controller's steps
  // end at its first failure unless `keepGoing`. No result for a step that did not run.
  std::vector<std::optional<Exchange>> RunTogether(bool keepGoing);
  Link& link(std::size_t target) { return links_[target]; }

 private:
  const Plan& plan_;
  std::vector<std::shared_ptr<ControllerBus>> buses_;
  std::deque<Link> links_;
};

// Runs the plan and prints one line per step; returns the worst exit status.
int RunPlan(const Plan& plan, const RunSettings& settings);

}  // namespace Tessaran::Cli
