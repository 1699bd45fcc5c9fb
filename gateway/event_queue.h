#pragma once

// The events waiting for one open event stream: filled on engine threads (which must not block),
// emptied by the stream's HTTP thread, which waits for them.
//
// Bounded: when the reader falls behind by `capacity` events the oldest go, and the next Take
// starts with an "overflow" line so the page knows to read the whole state again.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Tessaran::Gateway {

class EventQueue {
 public:
  explicit EventQueue(std::size_t capacity = 1024) : capacity_(capacity) {}

  void Push(std::string line);
  // Ends every Take, now and later.
  void Close();
  // What is waiting, after up to `wait` for something to arrive; empty when nothing came.
  // `closed` tells whether the queue was closed.
  std::vector<std::string> Take(std::chrono::milliseconds wait, bool& closed);

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool overflowed_ = false;
  bool closed_ = false;
};

}  // namespace Tessaran::Gateway
