#include "tessaran/transport/output.h"

#include <cstdio>
#include <deque>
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

  // Writers are called one at a time and never under a lock: a write that comes while another
  // is being delivered joins a queue that the delivering thread empties before it returns, so
  // a writer that writes, or calls into the library, neither waits for itself nor for another.
  void Write(const std::string& text) {
    std::unique_lock lock(mutex_);
    queue_.push_back(text);
    if (delivering_) return;
    delivering_ = true;
    const Finally done([&] { delivering_ = false; });
    while (!queue_.empty()) {
      const std::string next = std::move(queue_.front());
      queue_.pop_front();
      const auto writer = writer_;
      lock.unlock();
      const Finally relock([&] { lock.lock(); });
      if (writer) {
        (*writer)(next);
      } else {
        fallback_(next);
      }
    }
  }

 private:
  // Runs `f` when the scope ends, also by an exception from a writer.
  template <class F>
  class Finally {
   public:
    explicit Finally(F f) : f_(std::move(f)) {}
    ~Finally() { f_(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

   private:
    F f_;
  };

  void (*fallback_)(const std::string&);
  std::mutex mutex_;
  bool delivering_ = false;
  std::deque<std::string> queue_;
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
