#pragma once

// The library echoes every command and reply to its console writer; the benchmarks install
// their own writer, which keeps the JSON on standard output clean and shows them when a reply
// has come without touching the library's API.

#include <tessaran/tessaran.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tessaran_bench {

using Clock = std::chrono::steady_clock;

// Counts console writes equal to one text, such as the echo of an expected reply.
class EchoCounter {
 public:
  explicit EchoCounter(std::string text);
  ~EchoCounter();
  EchoCounter(const EchoCounter&) = delete;
  EchoCounter& operator=(const EchoCounter&) = delete;

  std::uint64_t Count() const;
  // Sleeps until `count` echoes have come; false after the timeout.
  bool WaitUntil(std::uint64_t count, std::chrono::milliseconds timeout) const;

 private:
  void Write(const std::string& text);

  const std::string text_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t count_ = 0;
  Tessaran::OutputWriter previous_;
};

// Every console write with the moment it came.
class TimedConsole {
 public:
  using Entry = std::pair<Clock::time_point, std::string>;
  TimedConsole();
  ~TimedConsole();
  TimedConsole(const TimedConsole&) = delete;
  TimedConsole& operator=(const TimedConsole&) = delete;

  std::vector<Entry> Take();

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
  Tessaran::OutputWriter previous_;
};

// Console output that nobody reads, for benchmarks that do not look at it.
class QuietConsole {
 public:
  QuietConsole();
  ~QuietConsole();
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  Tessaran::OutputWriter previous_;
};

}  // namespace tessaran_bench
