#pragma once

// Input that cannot be the reply to the command about to be written, and how both stacks drop it.
//
// Whatever waits before a write arrived before it. Its whole lines go to the caller's rule (the
// host API may still take one as the reply owed to an earlier retry; the classic transports take
// none) and the unfinished rest is dropped. A line already being skipped for its length (the
// classic reader's bound) stays skipped through its line end.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "tessaran/transport/internal/line_splitter.h"

namespace Tessaran::transport {

// The classic transports take at most about this much waiting input in one drop, so that a peer
// that never stops sending cannot hold the writer there.
inline constexpr std::size_t kMaxStaleTaken = std::size_t{64} * 1024;

// Feeds `waiting` through `splitter`; returns the unfinished rest it dropped, for reporting.
inline std::string DropStaleInput(LineSplitter& splitter, std::string_view waiting,
                                  const LineSplitter::Sink& line) {
  splitter.Feed(waiting, line);
  return splitter.DropPartial();
}

// The classic reply reader's framing (lines end at CR LF), kept between its reads. The receive
// thread reads the stream, and Send drops stale input while an aborted read may still be on its
// way out; the lock keeps the two apart. It calls nothing.
class StaleInput {
 public:
  struct Fed {
    std::size_t dropped = 0;  // bytes at the front that were the rest of a dropped line
    bool ended = false;       // a line end came: the read has its reply
    bool overlong = false;    // the bound passed without a line end
  };

  // What one read gave.
  Fed Feed(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    Fed fed;
    fed.dropped = splitter_.SkipDropped(bytes);
    splitter_.Feed(bytes.substr(fed.dropped), [&fed](std::string_view, bool) { fed.ended = true; });
    // Whatever followed the line end in the same read belongs to the reply's text.
    if (fed.ended) splitter_.Clear();
    fed.overlong = splitter_.Overlong();
    return fed;
  }

  // The read ended without a line: its bytes are gone.
  void EndRead() {
    std::lock_guard lock(mutex_);
    splitter_.DropPartial();
  }

  // The read passed the bound: the rest of its line is dropped as it comes, through its CR LF.
  void SkipLine() {
    std::lock_guard lock(mutex_);
    splitter_.SkipLine();
  }

  // Before a write: drops what waited, as the rule above says.
  void Drop(std::string_view waiting) {
    std::lock_guard lock(mutex_);
    DropStaleInput(splitter_, waiting, [](std::string_view, bool) {});
  }

  [[nodiscard]] bool Skipping() const {
    std::lock_guard lock(mutex_);
    return splitter_.Dropping();
  }

 private:
  mutable std::mutex mutex_;
  LineSplitter splitter_{LineSplitter::LineEnd::CrLf};
};

}  // namespace Tessaran::transport
