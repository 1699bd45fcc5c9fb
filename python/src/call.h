#pragma once

// How a Controller call runs for Python: a blocking call waits without the GIL and, on the main
// thread, wakes every 50 ms for signals, so that Ctrl-C raises KeyboardInterrupt at once (the
// command then ends in the library as it would have, or unwritten when it had not yet been
// written); an asyncio call is a coroutine that a cancelled task withdraws while unwritten.
// Either connects first when the controller is not connected.

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <tessaran/tessaran.h>

#include "async_call.h"
#include "outcome.h"

namespace Tessaran::Python {

// One call in both forms.
template <class T>
struct Call {
  std::function<T(Controller&)> sync;
  std::function<void(Controller&, Completion<T>)> async;
};

// Whether the calling thread is the one Python delivers signals to.
bool OnMainThread();

// Raises the pending Python exception when a signal handler raised one; needs the GIL.
bool SignalRaised();

// Runs `start` and waits for its result without the GIL, waking for signals on the main thread;
// on KeyboardInterrupt (or any exception from a handler) `withdrawn` is set and it is raised.
template <class T>
T WaitInterruptibly(const std::function<void(Completion<T>)>& start,
                    const std::shared_ptr<std::atomic<bool>>& withdrawn) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> result;
  };
  auto shared = std::make_shared<Shared>();
  bool interrupted = false;
  {
    pybind11::gil_scoped_release unlocked;
    start([shared](T result) {
      {
        std::lock_guard lock(shared->mutex);
        shared->result.emplace(std::move(result));
      }
      shared->ready.notify_one();
    });
    std::unique_lock lock(shared->mutex);
    while (!shared->ready.wait_for(lock, std::chrono::milliseconds(50),
                                   [&] { return shared->result.has_value(); })) {
      lock.unlock();
      {
        pybind11::gil_scoped_acquire gil;
        interrupted = SignalRaised();
      }
      if (interrupted) break;
      lock.lock();
    }
  }
  if (interrupted) {
    withdrawn->store(true, std::memory_order_release);
    throw pybind11::error_already_set();
  }
  return std::move(*shared->result);
}

// The call's result without the GIL: the blocking form (which may run on this thread) off the
// main thread, the interruptible wait on it.
template <class T>
T Wait(Controller& c, const Call<T>& call, const CallSettings& settings) {
  const auto withdrawn = std::const_pointer_cast<std::atomic<bool>>(settings.withdrawn);
  if (OnMainThread()) {
    return WaitInterruptibly<T>(
        [&](Completion<T> done) {
          const CallScope scope(settings);
          call.async(c, std::move(done));
        },
        withdrawn);
  }
  pybind11::gil_scoped_release unlocked;
  const CallScope scope(settings);
  return call.sync(c);
}

// The outcome of a connect made for a command, as that command's outcome.
template <class T>
T AsResult(Outcome connect) {
  if constexpr (std::is_same_v<T, Outcome>) {
    return connect;
  } else {
    T out{};
    out.outcome = std::move(connect);
    return out;
  }
}

// Starts the call in the running loop: the future of its outcome, withdrawn when cancelled.
template <class T>
pybind11::object StartFuture(Controller& c, const Call<T>& call, const CallSettings& settings) {
  pybind11::object future = StartAsync<T>(
      [&](Completion<T> done) {
        const CallScope scope(settings);
        call.async(c, std::move(done));
      },
      [](T result) { return pybind11::cast(MakeOutcome(std::move(result))); });
  auto withdrawn = std::const_pointer_cast<std::atomic<bool>>(settings.withdrawn);
  future.attr("add_done_callback")(pybind11::cpp_function([withdrawn](const pybind11::object& f) {
    if (f.attr("cancelled")().cast<bool>()) withdrawn->store(true, std::memory_order_release);
  }));
  return future;
}

}  // namespace Tessaran::Python
