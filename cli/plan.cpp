/*
 * Turns a command line or a recipe into steps, each a ready request tied by index to a target in
 * the plan, and runs them. AddSteps finds the controllers, works out the channels of each, and
 * stores a target once however many steps use it. RunPlan builds a Runner with one link per
 * target, then either walks the steps in order or gives each target a thread. The plan has to be
 * complete before the Runner is built and has to outlive it, because the links are made in the
 * constructor and the Runner keeps a reference to the plan.
 */
#include "plan.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "channels.h"
#include "report.h"

namespace Tessaran::Cli {
namespace {

// The commands with a per-channel form: -c lists, "all" and labels make one command each.
bool PerChannel(const std::string& command) {
  return command == "set" || command == "light" || command == "power" || command == "status";
}

// A controller named on the line, with the channels its CHANNELS@ part gave.
struct Named {
  std::string name;
  std::string channels;  // empty: those of -c
};

// Splits at the last @: "1,3-5@left" gives the channels "1,3-5" and the name "left", while "@left"
// leaves the channels empty so that -c decides. The named arguments are taken out of inv.args,
// which afterwards holds only the command's own arguments. Names from --controller follow those
// with an @.
std::vector<Named> TakeNames(Invocation& inv) {
  std::vector<Named> names;
  std::vector<std::string> rest;
  for (const std::string& arg : inv.args) {
    const std::size_t at = arg.rfind('@');
    if (at == std::string::npos) {
      rest.push_back(arg);
      continue;
    }
    if (at + 1 == arg.size()) throw UsageError("'" + arg + "' names no controller after the @");
    names.push_back({arg.substr(at + 1), arg.substr(0, at)});
  }
  inv.args = rest;
  for (const std::string& name : inv.options.controllers) names.push_back({name, ""});
  return names;
}

// A controller of the station file brings its own link and frame form.
void RefuseLinkOptions(const Invocation& inv) {
  for (const char* option : {"--host", "--port", "--serial", "--baud", "--to", "--series",
                             "--eia485", "--id", "--no-checksum", "--unit"}) {
    // Looks at what was typed and not at the value, so an option repeated with its default value
    // is refused too.
    if (inv.Given(option)) {
      throw UsageError(std::string("option ") + option +
                       " does not apply to a controller of the station file");
    }
  }
}

// Decides which targets share a connection. A named controller is known by its name alone, any
// other by its link and frame options. The ID counts only with eia485 and is written as -1
// otherwise, so a differing ID splits no targets where it is unused. The channel is left out:
// steps for several channels of one controller go over one link.
std::string TargetKey(const Target& t) {
  if (!t.name.empty()) return "@" + t.name;
  return t.link + "#" + std::to_string(t.frame.eia485 ? t.frame.id : -1) + "/" +
         std::to_string(t.frame.series) + "/" + std::to_string(t.frame.checksum) + "/" +
         std::to_string(t.frame.unit);
}

std::size_t AddTarget(Plan& plan, Target target) {
  const std::string key = TargetKey(target);
  for (std::size_t i = 0; i < plan.targets.size(); ++i) {
    // An equal key means the new target is dropped and the stored one serves, with the options it
    // was first added with.
    if (TargetKey(plan.targets[i]) == key) return i;
  }
  plan.targets.push_back(std::move(target));
  return plan.targets.size() - 1;
}

// Pairs each target with the channel text of its CHANNELS@ part, empty where none was given.
// Without any name the link options of the line make the single target, and no station file is
// loaded.
std::vector<std::pair<Target, std::string>> Resolve(Invocation& inv, Plan& plan) {
  std::vector<Named> names = TakeNames(inv);
  if (inv.options.allControllers && !names.empty()) {
    throw UsageError("--all-controllers names every controller: leave out the others");
  }
  std::vector<std::pair<Target, std::string>> targets;
  if (names.empty() && !inv.options.allControllers) {
    CheckPort(inv, false);
    targets.emplace_back(TargetFor(inv.options), "");
    return targets;
  }
  RefuseLinkOptions(inv);
  // Loaded once and kept in the plan, so further lines added to the same plan reuse it.
  if (!plan.station) plan.station = LoadStation(inv.options);
  if (inv.options.allControllers) {
    // Station-wide, a command goes to the controllers whose series has it.
    for (const StationController& c : plan.station->controllers()) {
      if (SeriesHasCommand(inv.command, c.options.series)) names.push_back({c.name, ""});
    }
    if (names.empty()) {
      throw UsageError("no controller of the station file has the '" + inv.command + "' command");
    }
  }
  for (const Named& n : names) {
    const StationController* entry = plan.station->FindController(n.name);
    if (entry == nullptr) {
      throw UsageError("the station file " + plan.station->source() + " has no controller '" +
                       n.name + "'");
    }
    targets.emplace_back(TargetFor(*entry, inv.options), n.channels);
  }
  return targets;
}

std::vector<int> ChannelsOf(const Invocation& inv, const Target& t, const std::string& named) {
  if (!PerChannel(inv.command)) {
    // Channels before the @ are refused here instead of being dropped without a word.
    if (!named.empty()) throw UsageError(inv.command + " has no per-channel form");
    return {0};
  }
  // The CHANNELS@ part wins over -c, and with neither the command goes to channel 1.
  const std::string channelText = !named.empty()                 ? named
                           : inv.options.channels.empty() ? std::string("1")
                                                          : inv.options.channels;
  // Power has a command for all channels at once, the one "all" has always meant for it.
  if (inv.command == "power" && channelText == "all" && t.channelCount() > 1) return {kAllChannels};
  return ExpandChannels(channelText, t.channelCount(), t.entry);
}

// Runs after TakeNames has emptied the names out of the arguments, so "set 120 1@left" reads "set
// 120" in the output.
std::string Words(const Invocation& inv) {
  std::string words = inv.command;
  for (const std::string& a : inv.args) words += " " + a;
  return words;
}

}  // namespace

std::shared_ptr<const Station> LoadStation(const Options& options) {
  const auto file = Station::Find(options.station);
  if (!file) {
    throw UsageError(
        "no station file: give --station FILE, set TESSARAN_STATION, or write ./tessaran.toml");
  }
  try {
    return std::make_shared<const Station>(Station::Load(*file));
  } catch (const StationFileError& e) {
    // Problems in the file become usage errors, so callers have one exception type to handle.
    throw UsageError(e.what());
  }
}

void AddSteps(const Invocation& given, Plan& plan, int line) {
  // A copy, because Resolve removes the controller names from the arguments.
  Invocation inv = given;
  for (auto& [target, named] : Resolve(inv, plan)) {
    const std::vector<int> channels = ChannelsOf(inv, target, named);
    // The target is moved away here, so its channels have to be worked out before this line.
    const std::size_t index = AddTarget(plan, std::move(target));
    for (const int channel : channels) {
      Invocation one = inv;
      // The options come from the stored target, so each request is built in the form its link was
      // set up with; the command and arguments stay those of the line.
      one.options = plan.targets[index].frame;
      // Steps count channels from 1 and the options from 0: channel 3 becomes 2. A command without
      // a channel keeps the value the options already had.
      one.options.channel = channel == kAllChannels ? ClsData::ChAll
                            : channel == 0          ? inv.options.channel
                                                    : channel - 1;
      ClsData data;
      plan.steps.push_back({index, channel, Words(inv), BuildRequest(one, data), line});
    }
  }
}

void AddRecipe(const StationRecipe& recipe, const Options& options, Plan& plan) {
  for (const StationLevel& level : recipe.levels) {
    // plan.station has to be loaded before the call and has to hold the controller of each level,
    // as the entry is used without a test.
    const StationController* entry = plan.station->FindController(level.controller);
    const std::size_t index = AddTarget(plan, TargetFor(*entry, options));
    Invocation one;
    one.command = "set";
    one.args = {std::to_string(level.level)};
    one.options = plan.targets[index].frame;
    one.options.channel = level.channel - 1;
    ClsData data;
    plan.steps.push_back({index, level.channel, Words(one), BuildRequest(one, data), 0});
  }
}

namespace {

// Controllers on one serial device share its bus.
std::vector<std::shared_ptr<ControllerBus>> Buses(const Plan& plan) {
  std::map<std::string, std::shared_ptr<ControllerBus>> byDevice;
  std::vector<std::shared_ptr<ControllerBus>> buses;
  for (const Target& t : plan.targets) {
    // The map entry starts out null and is filled by the first eia485 target on the device; later
    // ones find it and share it. The result runs parallel to plan.targets: two such controllers on
    // one device and one on another kind of link give the same bus twice, then null.
    std::shared_ptr<ControllerBus>& bus = byDevice[t.controller.serial.device];
    if (t.serial && t.frame.eia485 && !bus) bus = std::make_shared<ControllerBus>(t.controller);
    buses.push_back(t.serial && t.frame.eia485 ? bus : nullptr);
  }
  return buses;
}

// "[12/1000]" on standard error, from a second into the run. When the outcome lines go to the
// same terminal, it is taken away before each and drawn again after it; elsewhere it is drawn
// at most ten times a second.
class Progress {
 public:
  Progress(bool wanted, std::size_t total)
      : shown_(wanted && ::isatty(STDERR_FILENO) == 1),
        sharesTerminal_(::isatty(STDOUT_FILENO) == 1),
        total_(total) {}
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Clear() {
    if (!drawn_) return;
    // Back to the start of the line, then erase to its end.
    std::cerr << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

  void Done(std::size_t count) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // On a shared terminal Clear has just removed the counter, so it is redrawn after each outcome
    // line without the 100 ms limit.
    const bool due = sharesTerminal_ || now - last_ >= std::chrono::milliseconds(100);
    if (now - start_ < std::chrono::seconds(1) || !due) return;
    // Buffered outcome lines have to appear before the counter, or they would be written behind it
    // on its line.
    std::cout.flush();
    last_ = now;
    drawn_ = true;
    std::cerr << "\r[" << count << "/" << total_ << "]" << std::flush;
  }

 private:
  bool shown_;
  bool sharesTerminal_;
  std::size_t total_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

void Print(const Plan& plan, const Step& step, const Exchange& ex, bool json) {
  const Target& t = plan.targets[step.target];
  std::cout << (json ? JsonLine(step, t, ex) : HumanLine(step, t, ex)) << '\n';
}

int RunInOrder(const Plan& plan, Runner& runner, const RunSettings& settings) {
  int worst = kAccepted;
  Progress progress(settings.progress, plan.steps.size());
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    const Exchange ex = runner.link(step.target).Run(step.request);
    progress.Clear();
    Print(plan, step, ex, settings.json);
    // The larger status value counts as the worse one.
    worst = std::max(worst, static_cast<int>(ex.status));
    progress.Done(i + 1);
    // Ends the whole plan, whereas RunTogether ends only the steps of the controller that failed.
    if (ex.status != kAccepted && !settings.keepGoing) break;
  }
  return worst;
}

}  // namespace

Runner::Runner(const Plan& plan) : plan_(plan), buses_(Buses(plan)) {
  for (std::size_t i = 0; i < plan.targets.size(); ++i) {
    links_.emplace_back(plan.targets[i], buses_[i]);
  }
}

std::vector<std::optional<Exchange>> Runner::RunTogether(bool keepGoing) {
  // Sized before the threads start and never resized by them. A step has one target, so each slot
  // is written by one thread and needs no lock.
  std::vector<std::optional<Exchange>> results(plan_.steps.size());
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < plan_.targets.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
        if (plan_.steps[i].target != t) continue;
        results[i] = links_[t].Run(plan_.steps[i].request);
        if (results[i]->status != kAccepted && !keepGoing) return;
      }
    });
  }
  // The threads write into results by reference, so they have to end before it is returned.
  threads.clear();  // joins them
  return results;
}

int RunPlan(const Plan& plan, const RunSettings& settings) {
  Runner runner(plan);
  if (!settings.concurrent || plan.targets.size() < 2) return RunInOrder(plan, runner, settings);
  // Printing waits until the threads are done, which keeps the lines in plan order; no progress
  // counter is shown on this path.
  const std::vector<std::optional<Exchange>> results = runner.RunTogether(settings.keepGoing);
  int worst = kAccepted;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    // Steps skipped after a failure print nothing and leave the exit status alone.
    if (!results[i]) continue;
    Print(plan, plan.steps[i], *results[i], settings.json);
    worst = std::max(worst, static_cast<int>(results[i]->status));
  }
  return worst;
}

}  // namespace Tessaran::Cli
