#include "tessaran/transport/internal/line_splitter.h"

#include <algorithm>

namespace Tessaran::transport {

std::size_t LineSplitter::FindEnd(std::string_view bytes) const {
  std::size_t lf = bytes.find('\n');
  if (end_ == LineEnd::Lf) return lf;
  for (; lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
    if (lf > 0 ? bytes[lf - 1] == '\r' : lastCr_) return lf;
  }
  return lf;
}

void LineSplitter::Keep(std::string_view piece) {
  if (piece.empty()) return;
  lastCr_ = piece.back() == '\r';
  // Not overlong means at most kMaxLine bytes kept, so there is room for the one byte that shows
  // the bound was passed.
  if (!overlong_) partial_.append(piece.substr(0, kMaxLine + 1 - partial_.size()));
  if (partial_.size() > kMaxLine) overlong_ = true;
}

void LineSplitter::Feed(std::string_view bytes, const Sink& sink) {
  bytes.remove_prefix(SkipDropped(bytes));
  while (!bytes.empty()) {
    const std::size_t lf = FindEnd(bytes);
    Keep(bytes.substr(0, lf));
    if (lf == std::string_view::npos) return;
    bytes.remove_prefix(lf + 1);
    // A CR that belongs to the line end; a lone LF ends a line too where LF is the line end.
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    const bool overlong = overlong_;
    std::string line = std::move(partial_);
    Clear();
    if (overlong) line.resize(std::min(line.size(), kMaxLine));
    sink(line, overlong);
  }
}

std::string LineSplitter::TakePartial() {
  std::string out = std::move(partial_);
  Clear();
  return out;
}

void LineSplitter::Clear() {
  partial_.clear();
  overlong_ = false;
  dropping_ = false;
  lastCr_ = false;
}

std::string LineSplitter::DropPartial() {
  if (dropping_) return {};  // nothing is kept of a line being dropped, and the rest still goes
  return TakePartial();
}

// A CR the read ended with stays with that read: the skip ends at a whole CR LF after it.
void LineSplitter::SkipLine() {
  Clear();
  dropping_ = true;
}

std::size_t LineSplitter::SkipDropped(std::string_view bytes) {
  if (!dropping_ || bytes.empty()) return 0;
  const std::size_t lf = FindEnd(bytes);
  if (lf == std::string_view::npos) {
    lastCr_ = bytes.back() == '\r';
    return bytes.size();
  }
  dropping_ = false;
  lastCr_ = false;
  return lf + 1;
}

}  // namespace Tessaran::transport
