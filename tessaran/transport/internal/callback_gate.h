#pragma once

// Lets callbacks through until it is closed; closing waits for those still running on other
// threads, so that after Close() returns no callback runs. A callback that closes the gate from
// inside is not waited for.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Tessaran::transport {

class CallbackGate {
 public:
  // Runs `f` unless the gate is closed; returns whether it ran. Exceptions from `f` pass through.
  template <class F>
  bool Run(F&& f) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      running_.push_back(std::this_thread::get_id());
    }
    const Leave leave(*this);
    std::forward<F>(f)();
    return true;
  }

  void Close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    const auto self = std::this_thread::get_id();
    changed_.wait(lock, [&] {
      return std::all_of(running_.begin(), running_.end(), [&](auto id) { return id == self; });
    });
  }

 private:
  class Leave {
   public:
    explicit Leave(CallbackGate& gate) : gate_(gate) {}
    ~Leave() {
      {
        std::lock_guard lock(gate_.mutex_);
        auto& r = gate_.running_;
        r.erase(std::find(r.begin(), r.end(), std::this_thread::get_id()));
      }
      gate_.changed_.notify_all();
    }
    Leave(const Leave&) = delete;
    Leave& operator=(const Leave&) = delete;

   private:
    CallbackGate& gate_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  std::vector<std::thread::id> running_;
};

}  // namespace Tessaran::transport
