/*
 * Derives each command from a running index and a seeded generator, so equal seeds give equal
 * sequences.
 */
#include "net/command_sequence.h"

namespace tessaran_net {

Command CommandSequence::Next() {
  Command c;
  // Indices 0 and 1 give channel 1, 14 and 15 give channel 8, and 16 starts again at channel 1.
  c.channel = index_ / 2 % 8 + 1;
  if (index_ % 2 == 0) {
    c.kind = Command::Kind::SetLevel;
    level_ = std::uniform_int_distribution<int>(0, 255)(rng_);
  } else {
    c.kind = Command::Kind::Status;
  }
  // A Status command carries the level set just before it, the one its read-back should show.
  c.level = level_;
  ++index_;
  return c;
}

}  // namespace tessaran_net
