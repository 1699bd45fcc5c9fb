#pragma once

// Cuts the byte stream of a link into reply lines at CR LF, with a bound on a line's length:
// past the bound, bytes are dropped up to and including the next CR LF, and that drop is one
// event of its own, so a flood cannot grow memory or leave its tail for the next command.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Tessaran::controller_internal {

class LineSplitter {
 public:
  static constexpr std::size_t kMaxLine = 4096;

  // `line`: a whole line without CR LF. `overlong`: the line exceeded the bound (its kept head
  // is given).
  using Sink = std::function<void(std::string_view line, bool overlong)>;

  // Feeds bytes; calls `sink` for every line they complete.
  void Feed(std::string_view bytes, const Sink& sink);
  // Takes the unfinished line (the bytes since the last CR LF) out, leaving nothing.
  std::string TakePartial();
  [[nodiscard]] bool HasPartial() const { return !partial_.empty() || overlong_; }
  // The unfinished line as kept so far (its head only, once overlong).
  [[nodiscard]] std::string_view Partial() const { return partial_; }
  [[nodiscard]] bool Overlong() const { return overlong_; }
  void Clear();

 private:
  std::string partial_;
  bool overlong_ = false;
};

}  // namespace Tessaran::controller_internal
