/*
 * Keeps one process-wide handler behind a mutex and routes each box to it, or to standard error
 * when none is set. Both the setter and the caller hold the lock only to swap or copy a shared
 * pointer.
 */
#include "tessaran/transport/message_box.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace Tessaran {
namespace {

struct HandlerSlot {
  std::mutex mutex;
  std::shared_ptr<const MessageBoxHandler> handler;  // null: the default
};

HandlerSlot& Slot() {
  static HandlerSlot slot;
  return slot;
}

void DefaultBox(const std::string& text, const std::string& caption) {
  const std::string line = caption + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  auto next = handler ? std::make_shared<const MessageBoxHandler>(std::move(handler)) : nullptr;
  HandlerSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  // Another thread may still be inside the previous handler after this returns, so what it
  // captured must outlive such calls.
  const auto previous = std::exchange(slot.handler, std::move(next));
  return previous ? *previous : MessageBoxHandler{};
}

void ShowMessageBox(const std::string& text, const std::string& caption, MessageBoxIcon icon) {
  std::shared_ptr<const MessageBoxHandler> handler;
  {
    HandlerSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    // The copied pointer keeps the handler alive for this call even if it is replaced meanwhile.
    handler = slot.handler;
  }
  // Called without the lock: a box holds up only its own thread.
  if (handler) {
    (*handler)(text, caption, icon);
  } else {
    DefaultBox(text, caption);
  }
}

}  // namespace Tessaran
