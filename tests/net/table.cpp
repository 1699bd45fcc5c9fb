/*
 * Prints the rows as one Markdown table, followed by a line for each row that carries a memory
 * note. The helpers above PrintTable each build the text of one cell, with a dash where a figure
 * does not apply. Failures are not printed here.
 */
#include "net/table.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

namespace tessaran_net {
namespace {

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Up to three times are listed in order, as in "210, 450"; of five, only the longest is shown, as
// in "worst 900 of 5".
std::string Reconnect(const Row& row) {
  constexpr std::size_t kListed = 3;
  if (row.reconnectMs.empty()) return "—";
  if (row.reconnectMs.size() <= kListed) {
    std::string all;
    for (const double ms : row.reconnectMs) all += (all.empty() ? "" : ", ") + Fixed(ms, 0);
    return all;
  }
  const double worst = *std::max_element(row.reconnectMs.begin(), row.reconnectMs.end());
  return "worst " + Fixed(worst, 0) + " of " + std::to_string(row.reconnectMs.size());
}

// How soon a vanished peer was noticed: idle in the half-open row, busy in the one after it.
std::string Found(const Row& row) {
  // The row is recognised by words in its scenario name, so renaming those entries in Scenarios()
  // has to be matched here or the figure turns into a dash.
  const bool busy = row.scenario.find("in flight") != std::string::npos;
  if (!busy && row.scenario.find("half-open") == std::string::npos) return "—";
  const std::optional<double>& found = busy ? row.busyDetectMs : row.idleDetectMs;
  return found ? Fixed(*found, 0) : "not found";
}

std::string Misattributed(const Row& r) {
  std::string notes;
  if (r.tally.misattributedAfterTimeout != 0) {
    notes = std::to_string(r.tally.misattributedAfterTimeout) + " after a timeout or retry";
  }
  // Five in all, three of them excusable, reads "5 (3 after a timeout or retry)".
  return std::to_string(r.tally.misattributed) + (notes.empty() ? "" : " (" + notes + ")");
}

}  // namespace

void PrintTable(const std::vector<Row>& rows, std::ostream& out) {
  out << "| scenario | API | commands | answered | answer is the simulator's | misattributed "
         "| retries | timeouts | closed | p50 ms | p99 ms | reconnect ms "
         "| vanished peer found after ms | leaks |\n"
      << "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | "
         "---: | --- |\n";
  for (const Row& r : rows) {
    const Tally& t = r.tally;
    // The cells must follow the order of the header above. Closed and failed ends share one
    // column, and percentiles come from the row's own latency when it has one, since a soak leaves
    // latencyMs empty.
    out << "| " << r.scenario << " | " << r.api << " | " << t.sent << " | " << t.answered << " | "
        << t.matching << " | " << Misattributed(r) << " | " << t.retries << " | " << t.timeouts
        << " | " << t.closed + t.failed << " | "
        << Fixed(r.latency ? r.latency->first : Percentile(t.latencyMs, 0.50), 1) << " | "
        << Fixed(r.latency ? r.latency->second : Percentile(t.latencyMs, 0.99), 1) << " | "
        << Reconnect(r) << " | " << Found(r) << " | " << (r.leak.empty() ? "none" : r.leak)
        << " |\n";
  }
  for (const Row& r : rows) {
    // The leading newline leaves a blank line, which ends the Markdown table before this text.
    if (!r.memory.empty()) out << "\n" << r.scenario << ": " << r.memory << ".\n";
  }
}

}  // namespace tessaran_net
