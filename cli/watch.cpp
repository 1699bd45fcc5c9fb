/*
 * Polls controllers round after round and shows a table, or JSON lines with --json. RunWatch
 * builds one plan before the first round; in each round a Runner carries it out and returns
 * results in step order, so results[i] belongs to plan.steps[i]. Table keeps its rows between
 * rounds, which is how a last error outlives the round it came from, and Screen draws them. The
 * Runner is kept too, until a controller could not be reached. The loop ends on a stop signal or
 * after the given count, with kAccepted even if polls failed.
 */
#include "watch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include "plan.h"
#include "report.h"
#include "simulator/stop_signals.h"

namespace Tessaran::Cli {
namespace {

// The polls of one controller: the status of each channel, then the over-current state; a
// PFBR controller has neither, and is asked for its commanded value.
void AddPolls(const Invocation& inv, const std::string& name, Plan& plan) {
  const bool pfbr = [&] {
    // An empty name stands for the link given on the command line, so its series comes from the
    // options; a named controller has its series in the station file.
    if (name.empty()) return inv.options.series == ClsData::PowerSeriesPFBR;
    const StationController* c = plan.station ? plan.station->FindController(name) : nullptr;
    return c != nullptr && c->options.series == ClsData::PowerSeriesPFBR;
  }();
  // Works on a copy of the invocation with the controller selection cleared. Left in place, that
  // selection would apply to this poll as well as the name added here.
  const auto add = [&](const char* command, std::vector<std::string> args) {
    Invocation one = inv;
    one.command = command;
    one.args = std::move(args);
    one.options.controllers.clear();
    one.options.allControllers = false;
    one.options.channels = "all";
    // Status is asked per channel, so for a controller named press it gets "all@press", while the
    // other commands get "@press".
    if (!name.empty()) one.args.push_back((one.command == "status" ? "all@" : "@") + name);
    AddSteps(one, plan);
  };
  if (pfbr) {
    add("query", {"command"});
  } else {
    add("status", {});
    add("overcurrent", {});
  }
}

// Collects the names given as arguments and as options. A single empty name means the command
// line's own link, and no station file is loaded for it here; with no names and no link, all of
// the station's controllers are watched.
std::vector<std::string> WatchedNames(const Invocation& inv, Plan& plan) {
  std::vector<std::string> names = inv.args;
  names.insert(names.end(), inv.options.controllers.begin(), inv.options.controllers.end());
  const bool ownLink =
      inv.Given("--host") || inv.Given("--port") || inv.Given("--to") || inv.Given("--serial");
  if (names.empty() && ownLink && !inv.options.allControllers) return {""};
  // Stored in the plan because AddPolls looks up the controller's series there.
  plan.station = LoadStation(inv.options);
  if (names.empty()) {
    for (const StationController& c : plan.station->controllers()) names.push_back(c.name);
  }
  for (const std::string& n : names) {
    if (plan.station->FindController(n) == nullptr) {
      throw UsageError("the station file " + plan.station->source() + " has no controller '" + n +
                       "'");
    }
  }
  return names;
}

// A "-" marks a value that the last round did not yield.
struct Row {
  std::string controller;
  int channel = 0;
  std::string level = "-", mode = "-", power = "-", overCurrent = "-";
  std::string lastError;
};

// One row per controller and channel, in plan order; the last error stays until a later one.
class Table {
 public:
  // Works in two passes. Over-current is known per target, not per channel, so the first pass
  // fills the channel rows and collects that state, and the second copies it to all rows of the
  // target. An over-current error thus replaces a status error from the same round.
  void Update(const Plan& plan, const std::vector<std::optional<Exchange>>& results) {
    std::map<std::size_t, std::string> overCurrent;  // by target
    std::map<std::size_t, std::string> errors;       // of the over-current poll, by target
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
      const Step& step = plan.steps[i];
      const std::optional<Exchange>& ex = results[i];
      if (step.words != "overcurrent") {
        Fill(RowFor(plan, step), ex);
        continue;
      }
      overCurrent[step.target] = ex && ex->values.overCurrent ? Text(*ex->values.overCurrent) : "-";
      if (ex && ex->status != kAccepted) errors[step.target] = Error(*ex);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const auto oc = overCurrent.find(targets_[i]);
      rows_[i].overCurrent = oc == overCurrent.end() ? "-" : oc->second;
      if (const auto e = errors.find(targets_[i]); e != errors.end()) {
        rows_[i].lastError = e->second;
      }
    }
  }

  [[nodiscard]] std::string Render() const {
    // Ten is the length of the heading "controller". The widths set below must match the spacing
    // of the heading text: 4, 7, 12, 7 and 14.
    std::size_t width = 10;
    for (const Row& r : rows_) width = std::max(width, r.controller.size());
    std::ostringstream out;
    out << std::left << std::setw(static_cast<int>(width) + 2) << "controller"
        << "ch  level  "
        << "mode        power  over-current  last error\n";
    for (const Row& r : rows_) {
      std::ostringstream row;
      row << std::left << std::setw(static_cast<int>(width) + 2) << r.controller << std::setw(4)
          << r.channel << std::setw(7) << r.level << std::setw(12) << r.mode << std::setw(7)
          << r.power << std::setw(14) << r.overCurrent << r.lastError;
      std::string text = row.str();
      // Removes the padding left at the end of a row that has no error.
      text.erase(text.find_last_not_of(' ') + 1);
      out << text << '\n';
    }
    return out.str();
  }

 private:
  static std::string Text(OverCurrent oc) {
    return oc == OverCurrent::Normal ? "normal" : oc == OverCurrent::Abnormal ? "OVER" : "unknown";
  }

  // Finds the row or appends it, so rows follow the order in which steps first appear. The
  // reference is good until the next new row, which may move the vector's contents; use it at
  // once.
  Row& RowFor(const Plan& plan, const Step& step) {
    // A step without a channel number of 1 or more is shown as channel 1.
    const int channel = std::max(step.channel, 1);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (targets_[i] == step.target && rows_[i].channel == channel) return rows_[i];
    }
    Row row;
    row.controller = plan.targets[step.target].Who();
    row.channel = channel;
    rows_.push_back(std::move(row));
    // Must grow together with rows_, since the same index is used for both.
    targets_.push_back(step.target);
    return rows_.back();
  }

  static std::string Error(const Exchange& ex) {
    if (!ex.failure.empty()) return ex.failure;
    std::string text = "refused: ";
    return text.append(ex.outcome.comment);
  }

  static void Fill(Row& row, const std::optional<Exchange>& ex) {
    const std::string none = "-";
    // Cleared first, so that a failed or absent poll does not leave old readings looking current.
    // lastError is left alone.
    row.level = none;
    row.mode = none;
    row.power = none;
    if (!ex) return;
    if (ex->status != kAccepted) {
      row.lastError = Error(*ex);
      return;
    }
    if (ex->values.status) {
      row.level = std::to_string(ex->values.status->level);
      row.mode = LightModeName(ex->values.status->lightMode);
      row.power = ex->values.status->on ? "on" : "off";
    } else if (ex->values.number) {
      // A plain number, as opposed to a full status, fills the level and leaves mode and power at
      // "-".
      row.level = std::to_string(*ex->values.number);
    }
  }

  std::vector<Row> rows_;
  std::vector<std::size_t> targets_;  // of each row
};

std::string Clock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Draws over the last table on a terminal, with the cursor hidden until the end.
class Screen {
 public:
  // Control sequences are written only to a terminal and not in JSON mode, so redirected output
  // stays plain text.
  explicit Screen(bool json) : terminal_(!json && ::isatty(STDOUT_FILENO) == 1) {
    if (terminal_) std::cout << "\x1b[?25l" << std::flush;
  }
  ~Screen() {
    if (terminal_) std::cout << "\x1b[?25h" << std::flush;
  }
  // A copy's destructor would show the cursor again while the original is still drawing.
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Draw(const std::string& table, int intervalMs) {
    if (terminal_) {
      // Moves the cursor to the top left and clears the screen, so the new table takes the old
      // one's place.
      std::cout << "\x1b[H\x1b[2J"
                << "tessaran watch  " << Clock() << "  every " << intervalMs
                << " ms  (Ctrl-C to stop)\n\n";
    } else {
      std::cout << "# " << Clock() << '\n';
    }
    std::cout << table << (terminal_ ? "" : "\n") << std::flush;
  }

 private:
  bool terminal_;
};

}  // namespace

int RunWatch(const Invocation& inv) {
  // Before any thread starts, so that every thread holds Ctrl-C back for the wait below.
  const Simulator::StopSignals stop;
  Plan plan;
  for (const std::string& name : WatchedNames(inv, plan)) AddPolls(inv, name, plan);
  Screen screen(inv.options.json);
  Table table;
  auto runner = std::make_unique<Runner>(plan);
  for (int round = 1;; ++round) {
    // The steady clock is not moved by changes to the system time, which would otherwise distort
    // the wait.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::optional<Exchange>> results = runner->RunTogether(true);
    if (inv.options.json) {
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i]) {
          std::cout << JsonLine(plan.steps[i], plan.targets[plan.steps[i].target], *results[i])
                    << '\n';
        }
      }
      std::cout.flush();
    } else {
      table.Update(plan, results);
      screen.Draw(table.Render(), inv.options.intervalMs);
    }
    // A controller that could not be reached is tried again on a new connection.
    for (const auto& r : results) {
      if (r && r->outcome.frame.empty() && !r->failure.empty()) {
        // The Runner serves the whole plan, so one replacement is enough for the round however
        // many controllers failed.
        runner = std::make_unique<Runner>(plan);
        break;
      }
    }
    // A count of 0 or less sets no limit. Tested before the wait, so the last round ends without a
    // pause.
    if (inv.options.count > 0 && round >= inv.options.count) break;
    const auto spent = std::chrono::steady_clock::now() - start;
    // The round's own time comes off the interval: at 1000 ms, a round of 300 ms leaves 700 ms to
    // wait. A round longer than the interval gives a negative rest, raised to 0 below, and the
    // stop signal is still asked for.
    const auto wait = std::chrono::milliseconds(inv.options.intervalMs) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(spent);
    if (stop.WaitFor(std::max(wait, std::chrono::milliseconds(0)))) break;
  }
  return kAccepted;
}

}  // namespace Tessaran::Cli
