/*
 * Answers from the calling thread's current CallScope, looked up afresh each time.
 */
#include "tessaran/controller/internal/interruptible_wait.h"

#include <algorithm>

#include "tessaran/controller/controller.h"

namespace Tessaran::controller_internal {

bool Interruptible() {
  const CallSettings* settings = CallScope::Current();
  return settings != nullptr && settings->interrupted;
}

bool Interrupted() {
  return Interruptible() && CallScope::Current()->interrupted();
}

std::chrono::milliseconds WaitSlice(std::chrono::milliseconds left) {
  // With 120 ms left, an interruptible wait sleeps 50 ms; with 30 left, 30.
  return Interruptible() ? std::min(left, kInterruptSlice) : left;
}

}  // namespace Tessaran::controller_internal
