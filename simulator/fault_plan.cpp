/*
 * Decides when a link closes and turns a reply into timed writes. Shape advances a counter on each
 * call, so it must be called once per reply, in order.
 */
#include "simulator/fault_plan.h"

#include <algorithm>

namespace Tessaran::Simulator {

bool FaultPlan::ClosesAt(const Faults& faults, uint64_t command) {
  return faults.closeAfter != 0 && command >= faults.closeAfter;
}

std::vector<Piece> FaultPlan::Shape(const Faults& faults, const std::string& reply) {
  ++answered_;
  if (faults.dropEvery != 0 && answered_ % faults.dropEvery == 0) return {};
  std::vector<Piece> out;
  if (faults.garbage != Garbage::None && !faults.garbageBytes.empty()) {
    out.push_back({faults.replyDelay, faults.garbageBytes, Piece::Kind::Garbage});
  }
  if (faults.garbage == Garbage::Instead) return out;
  // The reply must not be empty, or the bounds would cross. Ten bytes in three pieces are cut at
  // 0-3, 3-6 and 6-10, so rounding loses nothing.
  const std::size_t pieces = std::clamp<std::size_t>(faults.splitPieces, 1, reply.size());
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t begin = reply.size() * i / pieces;
    const std::size_t end = reply.size() * (i + 1) / pieces;
    out.push_back({faults.replyDelay + faults.splitPause * static_cast<int64_t>(i),
                   reply.substr(begin, end - begin),
                   i + 1 == pieces ? Piece::Kind::ReplyEnd : Piece::Kind::Part});
  }
  return out;
}

}  // namespace Tessaran::Simulator
