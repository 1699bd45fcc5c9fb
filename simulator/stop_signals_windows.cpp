#include "simulator/stop_signals.h"

#include <windows.h>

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

}  // namespace Tessaran::Simulator
