/*
 * A bounded line buffer between threads: Push drops the oldest line when full, Take waits for
 * lines or for Close and empties the buffer, and one mutex guards the lines and both flags.
 */
#include "gateway/event_queue.h"

#include <iterator>
#include <utility>

namespace Tessaran::Gateway {

void EventQueue::Push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (lines_.size() >= capacity_) {
      lines_.pop_front();
      overflowed_ = true;
    }
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
}

void EventQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::vector<std::string> EventQueue::Take(std::chrono::milliseconds wait, bool& closed) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !lines_.empty(); });
  closed = closed_;
  std::vector<std::string> out;
  // Reset as it is read, so one overflow line stands for however many were dropped since the last
  // Take.
  if (std::exchange(overflowed_, false)) out.emplace_back(R"({"kind":"overflow"})");
  out.insert(out.end(), std::make_move_iterator(lines_.begin()),
             std::make_move_iterator(lines_.end()));
  lines_.clear();
  return out;
}

}  // namespace Tessaran::Gateway
