#pragma once

// Console and debug output. A writer gets each write whole, line end included, as one call (a
// command echo is the command text, its CR LF, then "\n"), on the thread that wrote it. No lock
// of the library is held while a writer runs, so a writer may write itself and call back into a
// session or transport; writes from several threads may reach it at the same time, and a
// writer that keeps state keeps its own lock (the default writers need none).

#include <functional>
#include <string>

#include "tessaran/export.h"

namespace Tessaran {

/// Takes one write, line end included, on the thread that wrote it.
using OutputWriter = std::function<void(const std::string& text)>;

/// Each returns the writer it replaces (empty while the default was in place); an empty writer
/// restores the default. Default console: standard output. Default debug output: discarded.
/// The console gets every command written ("@00F10077\r\n" and "\n"), every line received,
/// and the retry counters ("재시도 횟수:01", "Retry:01", "RetrySend:02", "RetryReceive:02"). @{
TESSARAN_API OutputWriter SetConsoleWriter(OutputWriter writer);
/// The debug output gets the details of failures: the connect attempt, dropped stale input,
/// a failed retry write, an exception that escaped a callback.
TESSARAN_API OutputWriter SetDebugWriter(OutputWriter writer);
/// @}

/// Writes `text` whole to the console writer.
#ifdef _WIN32
// <windows.h> makes WriteConsole a macro for WriteConsoleA or WriteConsoleW: the one function
// is declared under its own name, and under those for code that includes <windows.h> first.
#pragma push_macro("WriteConsole")
#undef WriteConsole
TESSARAN_API void WriteConsole(const std::string& text);
/// @cond windows_aliases
inline void WriteConsoleA(const std::string& text) {
  WriteConsole(text);
}
inline void WriteConsoleW(const std::string& text) {
  WriteConsole(text);
}
/// @endcond
#pragma pop_macro("WriteConsole")
#else
TESSARAN_API void WriteConsole(const std::string& text);
#endif
/// Writes `text` whole to the debug writer.
TESSARAN_API void WriteDebug(const std::string& text);

}  // namespace Tessaran
