/*
 * Runs jobs one at a time through a single slot: Hand fills `next`, Run empties it and keeps the
 * job's id in `running` until the job is done, and WaitLeft watches that id. All of this sits in a
 * State shared with the thread, under one mutex. Start has to come before Hand, and Stop is final.
 */
#include "tessaran/transport/internal/receive_worker.h"

#include <utility>

namespace Tessaran::transport {

struct ReceiveWorker::State {
  std::mutex mutex;
  std::condition_variable handedOver;  // next or stopped has changed
  std::condition_variable left;        // running has changed
  std::thread thread;
  bool stopped = false;
  Job next;
  std::uint64_t nextId = 0;
  std::uint64_t running = 0;  // 0: none
};

ReceiveWorker::ReceiveWorker() : state_(std::make_shared<State>()) {}

ReceiveWorker::~ReceiveWorker() {
  Stop();
}

void ReceiveWorker::Start() {
  const std::lock_guard lock(state_->mutex);
  if (state_->thread.joinable() || state_->stopped) return;
  // The thread keeps its own copy of the pointer, so State lives until Run returns, even after a
  // detach.
  state_->thread = std::thread(&ReceiveWorker::Run, state_);
}

bool ReceiveWorker::Hand(std::uint64_t id, Job job) {
  Job dropped;  // destroyed after the lock: it may hold its owner's last reference
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->stopped || !state_->thread.joinable()) return false;
    dropped = std::exchange(state_->next, std::move(job));
    state_->nextId = id;
  }
  state_->handedOver.notify_one();
  return true;
}

void ReceiveWorker::WaitLeft(std::uint64_t id) {
  std::unique_lock lock(state_->mutex);
  if (state_->thread.get_id() == std::this_thread::get_id()) return;
  // A job still in `next` does not count: with 7 running and 8 handed over, WaitLeft(8) returns at
  // once.
  state_->left.wait(lock, [&] { return state_->running != id; });
}

void ReceiveWorker::Stop() {
  std::thread thread;
  Job dropped;
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    dropped = std::move(state_->next);
    state_->next = nullptr;
    // Taken out so that the join runs without the lock, which Run needs to finish.
    thread = std::move(state_->thread);
  }
  state_->handedOver.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void ReceiveWorker::Run(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->handedOver.wait(lock, [&] { return state->stopped || state->next; });
    if (state->stopped) return;
    Job job = std::move(state->next);
    // A moved-from std::function may still test as set, which would let the wait above pass again.
    state->next = nullptr;
    state->running = state->nextId;
    lock.unlock();
    job();
    job = nullptr;  // before the lock: it may hold its owner's last reference
    lock.lock();
    state->running = 0;
    state->left.notify_all();
  }
}

}  // namespace Tessaran::transport
