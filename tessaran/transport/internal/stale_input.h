#pragma once

// Input that cannot be the reply to the next command. Bytes that came while no receive was
// pending answer a command already ended; after a reply over the bound, the rest of that line up
// to and including its CR LF is not a reply either. The owner feeds every byte it reads through
// Trim, from whichever thread reads the stream at the time (one at a time); it calls nothing.

#include <atomic>
#include <cstddef>
#include <string>

namespace Tessaran::transport {

class StaleInput {
 public:
  // The current line is over the bound: drop input up to and including its CR LF.
  void SkipLine() noexcept { skipping_.store(true); }
  [[nodiscard]] bool Skipping() const noexcept { return skipping_.load(); }

  // Removes from the front of `bytes` what belongs to a line being skipped; returns how many
  // bytes went. A CR at the end is kept, as its LF may come with the next read.
  std::size_t Trim(std::string& bytes) {
    if (!skipping_.load()) return 0;
    const std::size_t end = bytes.find("\r\n");
    std::size_t drop = bytes.size();
    if (end != std::string::npos) {
      drop = end + 2;
      skipping_.store(false);
    } else if (!bytes.empty() && bytes.back() == '\r') {
      drop = bytes.size() - 1;
    }
    bytes.erase(0, drop);
    return drop;
  }

 private:
  std::atomic<bool> skipping_{false};
};

}  // namespace Tessaran::transport
