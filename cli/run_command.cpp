/*
 * Carries out a controller command and prints what happened. RunController expands the invocation
 * into a plan of steps; a lone step without --json goes to ShowOne, which shows the wire events
 * through a callback during the exchange and the outcome after it. Several steps, or JSON output,
 * go to RunPlan instead. The exit status comes from the exchange or from RunPlan.
 */
#include "run_command.h"

#include <functional>
#include <iostream>
#include <string>

#include "exchange.h"
#include "plan.h"
#include "request.h"
#include "simulator/escape.h"

namespace Tessaran::Cli {
namespace {

constexpr char kAside[] = "          ";  // lines under way, in the value column

// Pads to two digits: 3 becomes "03", while 12 stays as it is.
std::string Count(const char* label, int count) {
  return std::string(label) + (count < 10 ? "0" : "") + std::to_string(count);
}

// A retry in one line: the Korean count the command has always shown, then what it means.
void ShowRetry(int write) {
  // The event carries the number of the write about to follow, so the retry count is one less:
  // write 2 shows 01.
  std::cout << kAside << Count("재시도 횟수:", write - 1) << " (no reply in time; write " << write
            << " follows)\n";
}

const char* DiscardName(DiscardReason reason) {
  struct Name {
    DiscardReason reason;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {DiscardReason::StaleInput, "before the command"},
      {DiscardReason::RetryReply, "answer to a retry"},
      {DiscardReason::WrongChannel, "another channel"},
      {DiscardReason::WrongId, "another controller ID"},
      {DiscardReason::WrongForm, "not a reply to this command"},
      {DiscardReason::Overlong, "too long"},
  };
  for (const Name& n : kNames) {
    if (n.reason == reason) return n.name;
  }
  // Reached by a reason that has no entry in the table above.
  return "unasked";
}

void Show(const Request& request, const WireEvent& e) {
  switch (e.kind) {
    case ControllerEventKind::Written:
      Print("sent      ", Visible(e.text));
      Print("command   ", request.comment);
      break;
    case ControllerEventKind::Retried:
      ShowRetry(e.write);
      break;
    // Any kind other than Written or Retried is shown as discarded input, so a new event kind
    // needs its own case.
    default:
      std::cout << kAside << "discarded " << Visible(e.text) << " (" << DiscardName(e.discard)
                << ")\n";
      break;
  }
}

}  // namespace

void Print(const char* label, const std::string& value) {
  // Continuation lines of a multi-line comment stay in the value column.
  const std::string indent(std::char_traits<char>::length(label), ' ');
  std::string shown;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Drops a CR only when LF follows; a lone CR is kept. With a ten-character label, "a\r\nb"
    // prints a, then b on the next line after ten spaces.
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    shown += value[i];
    if (value[i] == '\n') shown += indent;
  }
  std::cout << label << shown << '\n';
}

std::string Visible(const std::string& frame) {
  return Simulator::Escape(frame);
}

namespace {

// One command to one controller: what went and came, as the command has always shown it.
int ShowOne(const Target& target, const Request& request, bool quiet) {
  std::function<void(const WireEvent&)> show;
  // With quiet, the function stays empty and Transact is given no callback to run.
  if (!quiet) show = [&](const WireEvent& e) { Show(request, e); };
  const Exchange ex = Transact(target, request, show);
  const Outcome& out = ex.outcome;
  if (!ex.failure.empty()) {
    // Here the count is the total number of writes, not one less as in ShowRetry, since no further
    // write follows.
    if (ex.timedOut && !quiet) {
      std::cout << kAside << Count("재시도 횟수:", out.writes) << " (no reply to any of "
                << out.writes << " writes)\n";
    }
    // Flushed first so that the lines above appear before the error when both streams go to the
    // same terminal.
    std::cout.flush();
    std::cerr << "tessaran: " << ex.failure << '\n';
    return ex.status;
  }
  if (quiet) {
    std::cout << out.decision << ' ' << out.comment << '\n';
  } else {
    Print("reply     ", Visible(out.reply));
    Print("comment   ", out.comment);
    Print("decision  ", out.decision);
  }
  return ex.status;
}

}  // namespace

int RunController(const Invocation& inv) {
  Plan plan;
  AddSteps(inv, plan);
  // A single step with --json also goes through RunPlan, which is told about the format in its
  // settings.
  if (plan.steps.size() == 1 && !inv.options.json) {
    const Step& step = plan.steps.front();
    return ShowOne(plan.targets[step.target], step.request, inv.options.quiet);
  }
  RunSettings settings;
  settings.concurrent = true;
  settings.json = inv.options.json;
  return RunPlan(plan, settings);
}

}  // namespace Tessaran::Cli
