/*
 * Sends frames over a wire that may take only part of them, queueing the rest in order. WriteNow
 * either ends a write at once or queues its handler with an end position; AwaitWritable and
 * OnWritable then push the queue out and run each handler whose end is reached. DropWrites ends
 * whatever is left.
 */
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
    // Input that never pauses ends this after 32 full chunks, 16384 bytes.
    if (error || !MayHaveMore(n, chunk.size()) || drained.size() >= kMaxDrain) return drained;
  }
}

void Link::Write(std::string_view bytes, Handler done) {
  std::error_code error;
  if (WriteNow(bytes, error, done)) done(error);
}

bool Link::WriteNow(std::string_view bytes, std::error_code& error, Handler& later) {
  std::lock_guard lock(guard_->mutex);
  if (pending_.empty()) {
    const std::size_t sent = SendSome(bytes, error);
    flushed_ += sent;
    // A failed write counts as ended, so none of it is queued.
    bytes.remove_prefix(error ? bytes.size() : sent);
  }
  if (bytes.empty()) return true;
  const bool idle = pending_.empty();
  pending_.append(bytes);
  // With 110 bytes flushed and 30 now pending, this write ends at 140.
  waiters_.push_back({flushed_ + pending_.size(), std::move(later)});
  // One wait carries every write behind it; an initiation never runs its handler at once.
  if (idle) AwaitWritable();
  return false;
}

void Link::AwaitWritable() {
  WaitWritable([this, guard = guard_, generation = guard_->generation](std::error_code error) {
    std::unique_lock lock(guard->mutex);
    if (generation != guard->generation) return;  // closed, and perhaps gone
    OnWritable(lock, error);
  });
}

void Link::OnWritable(std::unique_lock<std::mutex>& lock, std::error_code error) {
  if (!error) {
    const std::size_t sent = SendSome(pending_, error);
    pending_.erase(0, sent);
    flushed_ += sent;
  }
  // Counting the lost bytes as flushed puts every waiter's end within reach, so all of them get
  // the error.
  if (error) {
    flushed_ += pending_.size();
    pending_.clear();
  }
  const auto firstLeft =
      std::ranges::find_if(waiters_, [this](const Waiter& w) { return w.end > flushed_; });
  std::vector<Waiter> finished(std::make_move_iterator(waiters_.begin()),
                               std::make_move_iterator(firstLeft));
  waiters_.erase(waiters_.begin(), firstLeft);
  if (!pending_.empty()) AwaitWritable();
  // A handler may write again, which takes this same non-recursive mutex, so handlers run from the
  // local list after unlocking.
  lock.unlock();
  for (auto& w : finished) w.done(error);
}

void Link::DropWrites() {
  std::vector<Waiter> dropped;
  {
    std::lock_guard lock(guard_->mutex);
    ++guard_->generation;
    flushed_ += pending_.size();
    pending_.clear();
    dropped = std::exchange(waiters_, {});
  }
  for (auto& w : dropped) w.done(Errc::Cancelled);
}

Link::~Link() {
  std::lock_guard lock(guard_->mutex);
  ++guard_->generation;
}

}  // namespace Tessaran::controller_internal
