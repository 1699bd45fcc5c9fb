#pragma once

// The modal error box of the window system. Linux offers no window system a library may assume,
// so the box is a handler that the host (or a test) installs; by default it goes to stderr.

#include <functional>
#include <string>

#include "tessaran/export.h"

namespace Tessaran {

/// The icon of a message box. The library's own boxes all show MessageBoxIcon::Error.
enum class MessageBoxIcon {
  Error,       ///< An error: every box of the transport.
  Warning,     ///< A warning.
  Information  ///< Information.
};

/// Shows one message box: runs on the thread that met the failure; the box counts as closed
/// when the handler returns.
using MessageBoxHandler =
    std::function<void(const std::string& text, const std::string& caption, MessageBoxIcon icon)>;

/// Process-wide. Returns the handler it replaces (empty while the default was in place); an empty
/// handler restores the default, which writes "caption: text" as one line to standard error.
/// The boxes of the TCP transport have the captions "연결 오류" (connect), "전송 오류" (send),
/// "수신 오류" (receive), "서버 연결 오류" (the controller closed the connection) and "오류"
/// (a failed read); docs/testing.md lists their texts.
TESSARAN_API MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

/// Shows one box on the calling thread and returns once it has been closed. Boxes on different
/// threads may be open at the same time.
TESSARAN_API void ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageBoxIcon icon);

}  // namespace Tessaran
