#include "tessaran/transport/output.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace Tessaran {
namespace {

class Channel {
 public:
  explicit Channel(void (*fallback)(const std::string&)) : fallback_(fallback) {}

  OutputWriter Set(OutputWriter writer) {
    auto next = writer ? std::make_shared<const OutputWriter>(std::move(writer)) : nullptr;
    std::lock_guard lock(mutex_);
    const auto previous = std::exchange(writer_, std::move(next));
    return previous ? *previous : OutputWriter{};
  }

  // The writer runs on the writing thread and under no lock: it may write itself, or call back
  // into a session or transport that waits for another thread's write.
  void Write(const std::string& text) {
    std::shared_ptr<const OutputWriter> writer;
    {
      const std::lock_guard lock(mutex_);
      writer = writer_;
    }
    if (writer) {
      (*writer)(text);
    } else {
      fallback_(text);
    }
  }

 private:
  void (*fallback_)(const std::string&);
  std::mutex mutex_;  // guards the slot only
  std::shared_ptr<const OutputWriter> writer_;
};

void ToStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Discard(const std::string& /*text*/) {}

Channel& Console() {
  static Channel channel(ToStdout);
  return channel;
}

Channel& Debug() {
  static Channel channel(Discard);
  return channel;
}

}  // namespace

OutputWriter SetConsoleWriter(OutputWriter writer) {
  return Console().Set(std::move(writer));
}
OutputWriter SetDebugWriter(OutputWriter writer) {
  return Debug().Set(std::move(writer));
}
void WriteConsole(const std::string& text) {
  Console().Write(text);
}
void WriteDebug(const std::string& text) {
  Debug().Write(text);
}

}  // namespace Tessaran
