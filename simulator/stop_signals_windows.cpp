/*
 * Turns console events into one manual-reset event that both waits watch. Nothing here resets it,
 * so once set it ends later waits at once, also those of another StopSignals.
 */
#include "simulator/stop_signals.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace Tessaran::Simulator {
namespace {

// One for the process: the console calls its handlers on a thread of its own.
HANDLE StopEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleEvent(DWORD kind) {
  if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT && kind != CTRL_CLOSE_EVENT) return FALSE;
  ::SetEvent(StopEvent());
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

void StopSignals::Wait() const {
  ::WaitForSingleObject(StopEvent(), INFINITE);
}

bool StopSignals::WaitFor(std::chrono::milliseconds timeout) const {
  // INFINITE would wait forever, so longer timeouts end one short of it; a negative one becomes 0
  // and just polls.
  const auto ms = std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1);
  return ::WaitForSingleObject(StopEvent(), static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

}  // namespace Tessaran::Simulator
