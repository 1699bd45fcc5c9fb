#include "tessaran/controller/internal/line_splitter.h"

namespace Tessaran::controller_internal {

void LineSplitter::Feed(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    // Not overlong means at most kMaxLine bytes kept, so there is room for the one byte that
    // shows the bound was passed.
    if (!overlong_) partial_.append(piece.substr(0, kMaxLine + 1 - partial_.size()));
    if (partial_.size() > kMaxLine) overlong_ = true;
    if (lf == std::string_view::npos) return;
    bytes.remove_prefix(lf + 1);
    // A CR that belongs to the line end; a lone LF ends a line too.
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    const bool overlong = overlong_;
    std::string line = std::move(partial_);
    partial_.clear();
    overlong_ = false;
    if (overlong) line.resize(std::min(line.size(), kMaxLine));
    sink(line, overlong);
  }
}

std::string LineSplitter::TakePartial() {
  std::string out = std::move(partial_);
  partial_.clear();
  overlong_ = false;
  return out;
}

void LineSplitter::Clear() {
  partial_.clear();
  overlong_ = false;
}

}  // namespace Tessaran::controller_internal
