#pragma once

// How a blocking call waits on its calling thread when the thread's CallScope may interrupt it
// (CallSettings::interrupted): in slices, asking between them and whenever a signal cuts a wait
// short. Without that question a wait sleeps in one piece, as before.

#include <chrono>
#include <future>
#include <optional>

namespace Tessaran::controller_internal {

// The longest a wait that may be interrupted sleeps before it asks again.
inline constexpr std::chrono::milliseconds kInterruptSlice{50};

// Whether the calling thread's CallScope asks its waits whether to end.
bool Interruptible();

// Whether the calling thread's CallScope ends its blocking call now; false without a question.
bool Interrupted();

// How much of `left` a wait may sleep at once.
std::chrono::milliseconds WaitSlice(std::chrono::milliseconds left);

// The future's value, or nothing when the call was interrupted first.
template <class T>
std::optional<T> AwaitHere(std::future<T> future) {
  if (Interruptible()) {
    while (future.wait_for(kInterruptSlice) != std::future_status::ready) {
      if (Interrupted()) return std::nullopt;
    }
  }
  return future.get();
}

}  // namespace Tessaran::controller_internal
