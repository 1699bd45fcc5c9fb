#pragma once

// The receive thread of one transport. Started by the first hand-over and kept until Stop, it
// runs each job handed over, one after the other, so one thread at a time reads the stream;
// starting a thread per command would cost more than the round trip itself.
//
// Owned by the transport's core; Hand, WaitLeft and Stop come from the host's thread, a timer's
// thread or the worker itself. The worker's lock is never held while a job runs, and a job
// never runs under a lock of its owner: the job is where the owner's callbacks run.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Tessaran::transport {

class ReceiveWorker {
 public:
  using Job = std::function<void()>;

  ReceiveWorker();
  ~ReceiveWorker();  // Stop()
  ReceiveWorker(const ReceiveWorker&) = delete;
  ReceiveWorker& operator=(const ReceiveWorker&) = delete;

  // Starts the thread unless it runs; throws std::system_error when it cannot be started.
  void Start();
  // Hands over job `id`, to run after the one running now; a job handed over before and not yet
  // taken is dropped (its owner has ended it). False once stopped or before Start.
  bool Hand(std::uint64_t id, Job job);
  // Returns once the thread is not running job `id`; at once on the worker thread itself.
  void WaitLeft(std::uint64_t id);
  // Drops a job not yet taken and ends the thread after its current job: joins it, or lets it
  // go when called from the worker itself (it then holds only what it shares with nobody).
  void Stop();

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace Tessaran::transport
