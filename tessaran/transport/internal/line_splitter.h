#pragma once

// Cuts the byte stream of a link into reply lines, with a bound on a line's length: past the
// bound, bytes are dropped up to and including the line end, and that drop is one event of its
// own, so a flood cannot grow memory or leave its tail for the next command. Both stacks frame
// with it: the host API's links end a line at LF (a CR before it belongs to the line end), the
// classic transports at CR LF only, as they always have.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Tessaran::transport {

class LineSplitter {
 public:
  static constexpr std::size_t kMaxLine = 4096;

  enum class LineEnd { Lf, CrLf };

  // `line`: a whole line without its line end. `overlong`: the line exceeded the bound (its kept
  // head is given).
  using Sink = std::function<void(std::string_view line, bool overlong)>;

  explicit LineSplitter(LineEnd end = LineEnd::Lf) noexcept : end_(end) {}

  // Feeds bytes; calls `sink` for every line they complete.
  void Feed(std::string_view bytes, const Sink& sink);
  // Takes the unfinished line (the bytes since the last line end) out, leaving nothing.
  std::string TakePartial();
  [[nodiscard]] bool HasPartial() const { return !partial_.empty() || overlong_; }
  // The unfinished line as kept so far (its head only, once overlong).
  [[nodiscard]] std::string_view Partial() const { return partial_; }
  [[nodiscard]] bool Overlong() const { return overlong_; }
  void Clear();

  // Drops the unfinished line and returns it, for the caller to report; a line being skipped
  // stays skipped.
  std::string DropPartial();
  // Skips the rest of the current line as it comes, up to and including its line end, silently:
  // for a reader whose read passed the bound (the classic reply reader).
  void SkipLine();
  // How many bytes at the front of `bytes` are the rest of a skipped line; Feed drops them
  // itself, a reader that keeps the bytes of its own asks first.
  std::size_t SkipDropped(std::string_view bytes);
  [[nodiscard]] bool Dropping() const { return dropping_; }

 private:
  // Where the LF that ends the current line stands in `bytes`, or npos.
  [[nodiscard]] std::size_t FindEnd(std::string_view bytes) const;
  void Keep(std::string_view piece);

  LineEnd end_;
  std::string partial_;
  bool overlong_ = false;
  bool dropping_ = false;  // the rest of a line that SkipLine skips
  bool lastCr_ = false;    // the line so far ends with CR: an LF next completes CR LF
};

}  // namespace Tessaran::transport
