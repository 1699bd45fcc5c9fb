#pragma once

// How a Controller call runs for Python: a blocking call waits without the GIL and, on the main
// thread, asks for signals whenever one cuts its wait short and every 50 ms, so that Ctrl-C
// raises KeyboardInterrupt at once (a command still queued is then withdrawn; a written one ends
// in the library, its reply discarded); an asyncio call is a coroutine that a cancelled task
// withdraws while unwritten. Either connects first when the controller is not connected.

#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>
#include <memory>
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

// The question a blocking call on the main thread asks when a signal cuts its wait short (and
// every 50 ms): whether a Python signal handler raised. When one has, `withdrawn` is set and
// so is `raised`, and the exception stays pending for the caller to raise.
std::function<bool()> SignalCheck(std::atomic<bool>& withdrawn, bool& raised);

// The call's result, waited for without the GIL on the calling thread (the library exchanges
// the command there when the link is idle); on the main thread a signal handler's exception
// (KeyboardInterrupt for Ctrl-C) ends the wait and is raised.
template <class T>
T Wait(Controller& c, const Call<T>& call, CallSettings settings) {
  bool raised = false;
  if (OnMainThread()) {
    auto& withdrawn = const_cast<std::atomic<bool>&>(*settings.withdrawn);
    settings.interrupted = SignalCheck(withdrawn, raised);
  }
  std::optional<T> result;
  {
    pybind11::gil_scoped_release unlocked;
    const CallScope scope(std::move(settings));
    result.emplace(call.sync(c));
  }
  if (raised) throw pybind11::error_already_set();
  return std::move(*result);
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
