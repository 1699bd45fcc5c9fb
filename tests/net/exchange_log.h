#pragma once

// What the simulator answered to each command it took, as its log tells it. Outcomes on the
// host are checked against this record, not against what the test meant to send.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaran_net {

struct Exchange {
  uint64_t server = 0;                       // which start of the simulator took it
  uint64_t connection = 0;                   // the simulator's connection number
  std::string command;                       // without CR LF
  std::optional<std::string> reply;          // without CR LF; none when the simulator stayed silent
  std::chrono::steady_clock::time_point at;  // when the command came in
};

class ExchangeLog {
 public:
  // A log sink for the simulator's Options::log; `server` tells restarts apart.
  std::function<void(std::string_view)> Sink(uint64_t server);

  std::vector<Exchange> Exchanges() const;
  // For a long run: finds the exchange that `reply` answered `frame` in and forgets it and
  // every one before it (retry writes, unanswered commands); false when there is none.
  bool TakeAnswer(const std::string& frame, const std::string& reply);
  std::size_t Size() const;
  void Clear();

 private:
  void Take(uint64_t server, std::string_view line);

  mutable std::mutex mutex_;
  std::deque<Exchange> exchanges_;
};

}  // namespace tessaran_net
