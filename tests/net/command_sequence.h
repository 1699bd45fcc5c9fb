#pragma once

// The commands a scenario sends: each channel in turn gets a random level and then a read-back
// of it, so two consecutive commands never share a frame.

#include <random>

#include "net/host.h"

namespace tessaran_net {

class CommandSequence {
 public:
  explicit CommandSequence(unsigned seed = 15) : rng_(seed) {}
  Command Next();

 private:
  std::mt19937 rng_;
  int index_ = 0;
  int level_ = 0;
};

}  // namespace tessaran_net
