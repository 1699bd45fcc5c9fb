#include "tessaran/controller/internal/link.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tessaran/controller/error.h"

namespace Tessaran::controller_internal {

// Every wire drains the same way, through its own ReadSome.
std::string Link::Drain(std::error_code& error) {
  std::string drained;
  std::array<char, 512> chunk{};
  for (;;) {
    const std::size_t n = ReadSome(chunk, error);
    drained.append(chunk.data(), n);
    if (error || !MayHaveMore(n, chunk.size()) || drained.size() >= kMaxDrain) return drained;
  }
}

void Link::Write(std::string_view bytes, Handler done) {
  std::error_code error;
  if (WriteNow(bytes, error, done)) done(error);
}

bool Link::WriteNow(std::string_view bytes, std::error_code& error, Handler& later) {
  std::lock_guard lock(writeMutex_);
  if (pending_.empty()) {
    const std::size_t sent = SendSome(bytes, error);
    flushed_ += sent;
    bytes.remove_prefix(error ? bytes.size() : sent);
  }
  if (bytes.empty()) return true;
  const bool idle = pending_.empty();
  pending_.append(bytes);
  waiters_.push_back({flushed_ + pending_.size(), std::move(later)});
  // One wait carries every write behind it; an initiation never runs its handler at once.
  if (idle) WaitWritable([this, g = writeGeneration_](std::error_code e) { OnWritable(g, e); });
  return false;
}

void Link::OnWritable(unsigned generation, std::error_code error) {
  std::vector<Waiter> finished;
  bool more = false;
  {
    std::lock_guard lock(writeMutex_);
    if (generation != writeGeneration_) return;
    if (!error) {
      const std::size_t sent = SendSome(pending_, error);
      pending_.erase(0, sent);
      flushed_ += sent;
    }
    if (error) {
      flushed_ += pending_.size();
      pending_.clear();
    }
    const auto firstLeft =
        std::ranges::find_if(waiters_, [this](const Waiter& w) { return w.end > flushed_; });
    finished.assign(std::make_move_iterator(waiters_.begin()), std::make_move_iterator(firstLeft));
    waiters_.erase(waiters_.begin(), firstLeft);
    more = !pending_.empty();
  }
  if (more) WaitWritable([this, generation](std::error_code e) { OnWritable(generation, e); });
  for (auto& w : finished) w.done(error);
}

void Link::DropWrites() {
  std::vector<Waiter> dropped;
  {
    std::lock_guard lock(writeMutex_);
    ++writeGeneration_;
    flushed_ += pending_.size();
    pending_.clear();
    dropped = std::exchange(waiters_, {});
  }
  for (auto& w : dropped) w.done(Errc::Cancelled);
}

}  // namespace Tessaran::controller_internal
