#pragma once

// Outcomes held against the simulator's own record of the same commands.
//
// Commands of one host go out one at a time, so the simulator's exchanges come in the order of
// the commands they answer (retry writes add further exchanges of the same frame). An outcome's
// reply counts as that command's answer when the record, from just past the last answer taken,
// holds an exchange with the same frame and that very reply; anything else is misattributed.
// Two consecutive commands never share a frame, so a reply left over from the command before
// cannot pass; and the exchange must have come in after the command was given, so neither can
// a stale reply that happens to read the same (a set reply carries only its channel).
//
// Where a command went unanswered or was written again, its late reply may be taken by a later
// command of an API that does not keep attribution: such misattributions are counted apart,
// until a command on that connection is answered by its own reply again.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "net/exchange_log.h"
#include "net/host.h"

namespace tessaran_net {

struct Tally {
  std::size_t sent = 0;
  std::size_t answered = 0;  // a reply line was taken (accepted or refused)
  std::size_t matching = 0;  // answered, and the reply is the simulator's answer to it
  std::size_t misattributed = 0;
  // Of those, the ones on a connection where an earlier command had ended without an answer or
  // was written again.
  std::size_t misattributedAfterTimeout = 0;
  std::size_t retries = 0;  // writes beyond each command's first
  std::size_t timeouts = 0;
  std::size_t closed = 0;
  std::size_t failed = 0;
  std::size_t beyondBound = 0;  // outcomes later than the host's bound allows
  std::vector<double> latencyMs;
  std::vector<std::string> misattributions;  // "frame -> reply", for the failure message
};

// `margin` is added to the host's bound, for a loaded machine.
Tally Count(const std::vector<Result>& results, const std::vector<Exchange>& exchanges,
            std::chrono::milliseconds bound, std::chrono::milliseconds margin);

// Counts an outcome whose reply is not the simulator's answer to its command.
void AddMisattribution(Tally& t, const Result& r, bool afterTimeout);

double Percentile(std::vector<double> values, double fraction);

}  // namespace tessaran_net
