/*
 * Copies each reported event into events_ under mutex_ and then wakes the waiters, so a test can
 * count, copy or await events while another thread reports them.
 */
#include "support/controller_events.h"

#include <algorithm>

namespace tessaran_test {

void EventLog::OnEvent(const Tessaran::ControllerEvent& e) {
  {
    std::lock_guard lock(mutex_);
    // The texts become strings of their own, so a record stays valid whatever happens to the
    // event's storage.
    events_.push_back({e.kind, std::string(e.text), e.error, e.write, e.discard, e.delay,
                       std::string(e.controller), e.id});
  }
  changed_.notify_all();
}

std::vector<SeenEvent> EventLog::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t EventLog::Count(Tessaran::ControllerEventKind kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(events_, [&](const SeenEvent& e) { return e.kind == kind; }));
}

std::size_t EventLog::Discards(Tessaran::DiscardReason reason) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::ranges::count_if(events_, [&](const SeenEvent& e) {
    return e.kind == Tessaran::ControllerEventKind::Discarded && e.discard == reason;
  }));
}

bool EventLog::WaitFor(Tessaran::ControllerEventKind kind, std::size_t n,
                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate counts the whole log, so events seen before the call count too, and n = 0
  // succeeds at once.
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(
               events_, [&](const SeenEvent& e) { return e.kind == kind; })) >= n;
  });
}

}  // namespace tessaran_test
