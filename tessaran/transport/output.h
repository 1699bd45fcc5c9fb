#pragma once

// Console and debug output. A writer gets each write whole, line end included, as one call (a
// command echo is the command text, its CR LF, then "\n"), on the thread that wrote it. No lock
// of the library is held while a writer runs, so a writer may write itself and call back into a
// session or transport; writes from several threads may reach it at the same time, and a
// writer that keeps state keeps its own lock (the default writers need none).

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
