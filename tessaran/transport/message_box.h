#pragma once

// The modal error box of the window system. Linux offers no window system a library may assume,
// so the box is a handler that the host (or a test) installs; by default it goes to stderr.

#include <functional>
#include <string>

namespace Tessaran {

enum class MessageBoxIcon { Error, Warning, Information };

// Runs on the thread that met the failure; the box counts as closed when the handler returns.
using MessageBoxHandler =
    std::function<void(const std::string& text, const std::string& caption, MessageBoxIcon icon)>;

// Process-wide. Returns the handler it replaces (empty while the default was in place); an empty
// handler restores the default, which writes "caption: text" as one line to standard error.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows one box on the calling thread and returns once it has been closed. Boxes on different
// threads may be open at the same time.
void ShowMessageBox(const std::string& text, const std::string& caption, MessageBoxIcon icon);

}  // namespace Tessaran
