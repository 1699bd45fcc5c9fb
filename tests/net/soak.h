#pragma once

// The long soak: many Controllers on one engine, each to its own simulated controller through
// the impaired link, every command asynchronous and chained to the completion of the one
// before. Every outcome is checked against its simulator's log as it comes, and the log is
// forgotten up to that answer, so the run's own memory stays flat; resident memory and
// descriptors are taken after the first tenth of the commands and again at the end.

#include "net/scenario.h"

namespace tessaran_net {

struct SoakPlan {
  int controllers = 100;
  long commands = 1'000'000;
  int lossPercent = 5;
};

Row Soak(const Setup& setup, const SoakPlan& plan);

}  // namespace tessaran_net
