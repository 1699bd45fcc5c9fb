#pragma once

// Console and debug output. A writer gets each write whole, line end included, as one call (a
// command echo is the command text, its CR LF, then "\n"), and one write at a time, also when
// several threads write at once. A writer must not write to the same output itself.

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
