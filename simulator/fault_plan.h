#pragma once

// What the faults make of the commands of one link and of their replies: the one copy of these
// rules for the TCP server and the pseudo-terminal alike.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/server.h"

namespace Tessaran::Simulator {

// One write of a shaped reply, due `after` the command came in.
struct Piece {
  enum class Kind { Part, ReplyEnd, Garbage };
  std::chrono::milliseconds after{0};
  std::string bytes;
  Kind kind = Kind::ReplyEnd;
};

class FaultPlan {
 public:
  // Whether the link closes at its `command`th command (counted from 1 on that link), before
  // the controller sees it.
  static bool ClosesAt(const Faults& faults, uint64_t command);

  // The writes for one reply (with its CR LF): garbage, then the reply in pieces; none at all
  // when dropEvery withholds it. The replies are counted across every link of one plan.
  std::vector<Piece> Shape(const Faults& faults, const std::string& reply);

 private:
  uint64_t answered_ = 0;
};

}  // namespace Tessaran::Simulator
