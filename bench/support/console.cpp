/*
 * Each class here installs its own console writer on construction and puts the previous one back
 * on destruction, so overlapping objects must end in reverse order.
 */
#include "support/console.h"

namespace tessaran_bench {

// The writer can run once installed, so previous_ is declared last, after the mutex and count it
// needs.
EchoCounter::EchoCounter(std::string text)
    : text_(std::move(text)),
      previous_(Tessaran::SetConsoleWriter([this](const std::string& t) { Write(t); })) {}

EchoCounter::~EchoCounter() {
  Tessaran::SetConsoleWriter(std::move(previous_));
}

void EchoCounter::Write(const std::string& text) {
  if (text != text_) return;
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  changed_.notify_all();
}

std::uint64_t EchoCounter::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool EchoCounter::WaitUntil(std::uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count is never reset: with 3 echoes already in, waiting for 3 returns at once.
  return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
}

TimedConsole::TimedConsole()
    : previous_(Tessaran::SetConsoleWriter([this](const std::string& text) {
        // Taken before the lock, so contention does not delay the recorded moment.
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        entries_.emplace_back(now, text);
      })) {}

TimedConsole::~TimedConsole() {
  Tessaran::SetConsoleWriter(std::move(previous_));
}

std::vector<TimedConsole::Entry> TimedConsole::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(entries_, {});
}

QuietConsole::QuietConsole() : previous_(Tessaran::SetConsoleWriter([](const std::string&) {})) {}

QuietConsole::~QuietConsole() {
  Tessaran::SetConsoleWriter(std::move(previous_));
}

}  // namespace tessaran_bench
