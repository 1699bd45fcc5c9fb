/*
 * Matches a host's outcomes, in order, with the exchanges the simulator logged and adds up the
 * figures. Count walks both lists forward once, remembering on which connections a late reply may
 * still be on its way.
 */
#include "net/tally.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tessaran_net {
namespace {

void CountEnd(const Result& r, Tally& t) {
  switch (r.end) {
    case End::Accepted:
    case End::Refused:
      ++t.answered;
      break;
    case End::Timeout:
      ++t.timeouts;
      break;
    case End::Closed:
      ++t.closed;
      break;
    case End::Failed:
      ++t.failed;
      break;
  }
}

}  // namespace

void AddMisattribution(Tally& t, const Result& r, bool afterTimeout) {
  constexpr std::size_t kKept = 64;
  ++t.misattributed;
  if (afterTimeout) ++t.misattributedAfterTimeout;
  // Only the text is capped; the counts above go on, and Judge relies on them.
  if (t.misattributions.size() < kKept) {
    t.misattributions.push_back(r.frame + " -> " + r.reply + " " + Describe(r.end) +
                                (afterTimeout ? " (after a timeout or retry)" : ""));
  }
}

Tally Count(const std::vector<Result>& results, const std::vector<Exchange>& exchanges,
            std::chrono::milliseconds bound, std::chrono::milliseconds margin) {
  Tally t;
  std::size_t next = 0;  // the first exchange not yet taken as an answer
  // Connections on which a command ended without a reply, or was written again: a reply that
  // comes after its command has ended may answer any later one there.
  std::set<int> unanswered;
  for (const Result& r : results) {
    ++t.sent;
    CountEnd(r, t);
    if (r.writes > 1) t.retries += static_cast<std::size_t>(r.writes - 1);
    const double ms = std::chrono::duration<double, std::milli>(r.elapsed).count();
    t.latencyMs.push_back(ms);
    if (r.elapsed > bound + margin) ++t.beyondBound;
    if (r.reply.empty()) {
      // A timed-out command's reply may still arrive; the other ends without a reply do not mark
      // the connection.
      if (r.end == End::Timeout) unanswered.insert(r.connection);
      continue;
    }
    // Read before this command's own retry is noted, so that only earlier commands can excuse it.
    const bool earlier = unanswered.contains(r.connection);
    if (r.writes > 1) unanswered.insert(r.connection);
    const auto it =
        std::find_if(exchanges.begin() + static_cast<std::ptrdiff_t>(next), exchanges.end(),
                     [&](const Exchange& e) {
                       return e.command == r.frame && e.reply == r.reply && e.at >= r.started;
                     });
    // A miss leaves next where it was, so one wrong reply does not use up exchanges that later
    // commands need.
    if (it == exchanges.end()) {
      AddMisattribution(t, r, earlier);
      continue;
    }
    ++t.matching;
    // After a retry a second reply may still come, so only a command written once clears the mark.
    if (r.writes == 1) unanswered.erase(r.connection);  // back in step
    // With next at 3 and a match at index 5, the search goes on from 6; exchanges 3 and 4 are
    // passed over for good.
    next = static_cast<std::size_t>(it - exchanges.begin()) + 1;
  }
  return t;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank, counted from one: 0.50 of 5 values gives 2.5, rounded up to 3, the third
  // smallest. The clamp keeps a fraction of 0 at the smallest value.
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace tessaran_net
