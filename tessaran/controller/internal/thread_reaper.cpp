/*
 * Takes over threads and the loop they ran, and joins them on one worker thread. Callers queue a
 * bundle under the mutex and return at once; the worker takes bundles out one by one, joins their
 * threads and then frees the loop. Destroying the static instance sets the stop flag and waits
 * until the queue is empty.
 */
#include "tessaran/controller/internal/thread_reaper.h"

#include <condition_variable>
#include <mutex>

namespace Tessaran::controller_internal {
namespace {

struct Remains {
  std::vector<std::thread> threads;
  std::unique_ptr<asio::io_context> context;  // freed after its threads have ended
};

class Reaper {
 public:
  static Reaper& Instance() {
    static Reaper reaper;
    return reaper;
  }

  void Take(Remains remains) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(remains));
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    changed_.notify_one();
  }

  ~Reaper() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_one();
    }
    if (worker_.joinable()) worker_.join();
  }
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

 private:
  Reaper() = default;

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // A stop request alone does not end the loop: with two bundles still queued, both are joined
      // before this returns.
      if (waiting_.empty()) return;  // stopping, and nothing left to join
      Remains next = std::move(waiting_.back());
      waiting_.pop_back();
      // Joining may take long, so the mutex is released first; otherwise every Take would block
      // until these threads had ended.
      lock.unlock();
      for (auto& t : next.threads) t.join();
      next.context.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Remains> waiting_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

void ReapLater(std::vector<std::thread> threads, std::unique_ptr<asio::io_context> context) {
  Reaper::Instance().Take({std::move(threads), std::move(context)});
}

}  // namespace Tessaran::controller_internal
