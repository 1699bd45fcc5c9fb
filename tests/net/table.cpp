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

std::string Reconnect(const Row& row) {
  if (row.reconnectMs.empty()) return "—";
  const double worst = *std::max_element(row.reconnectMs.begin(), row.reconnectMs.end());
  return Fixed(worst, 0) + " (" + std::to_string(row.reconnectMs.size()) + "×)";
}

std::string Idle(const Row& row) {
  if (row.scenario.find("half-open") == std::string::npos) return "—";
  return row.idleDetectMs ? Fixed(*row.idleDetectMs, 0) : "not found";
}

std::string Misattributed(const Tally& t) {
  std::string notes;
  if (t.misattributedAfterTimeout != 0) {
    notes = std::to_string(t.misattributedAfterTimeout) + " after a timeout";
  }
  if (t.misattributedKnown != 0) {
    notes += (notes.empty() ? "" : ", ") + std::to_string(t.misattributedKnown) + " known";
  }
  return std::to_string(t.misattributed) + (notes.empty() ? "" : " (" + notes + ")");
}

}  // namespace

void PrintTable(const std::vector<Row>& rows, std::ostream& out) {
  out << "| scenario | API | commands | answered | answer is the simulator's | misattributed "
         "| retries | timeouts | closed | p50 ms | p99 ms | reconnect ms (worst) "
         "| idle half-open found after ms | leaks |\n"
      << "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | "
         "---: | --- |\n";
  for (const Row& r : rows) {
    const Tally& t = r.tally;
    out << "| " << r.scenario << " | " << r.api << " | " << t.sent << " | " << t.answered << " | "
        << t.matching << " | " << Misattributed(t) << " | " << t.retries << " | " << t.timeouts
        << " | " << t.closed + t.failed << " | "
        << Fixed(r.latency ? r.latency->first : Percentile(t.latencyMs, 0.50), 1) << " | "
        << Fixed(r.latency ? r.latency->second : Percentile(t.latencyMs, 0.99), 1) << " | "
        << Reconnect(r) << " | " << Idle(r) << " | " << (r.leak.empty() ? "none" : r.leak)
        << " |\n";
  }
  for (const Row& r : rows) {
    if (!r.memory.empty()) out << "\n" << r.scenario << ": " << r.memory << ".\n";
  }
}

}  // namespace tessaran_net
