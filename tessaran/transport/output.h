#pragma once

// Console and debug output. A writer gets each write whole, line end included, as one call (a
// command echo is the command text, its CR LF, then "\n"), and one write at a time, also when
// several threads write at once. No lock of the library is held while a writer runs, so a
// writer may write itself and call back into a session or transport. A write that comes while
// another is being delivered is queued and handed to the writer, in order, by the thread that
// is delivering, before that thread's own write returns.

#include <functional>
#include <string>

namespace Tessaran {

using OutputWriter = std::function<void(const std::string& text)>;

// Each returns the writer it replaces (empty while the default was in place); an empty writer
// restores the default. Default console: standard output. Default debug output: discarded.
OutputWriter SetConsoleWriter(OutputWriter writer);
OutputWriter SetDebugWriter(OutputWriter writer);

void WriteConsole(const std::string& text);
void WriteDebug(const std::string& text);

}  // namespace Tessaran
