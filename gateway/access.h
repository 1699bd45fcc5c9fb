#pragma once

// Who may do what over HTTP: the write token, and what one client may ask and hold.
//
//   Gate gate(limits);
//   if (!TokenMatches(header, token)) -> 401
//   if (!gate.Admit(client)) -> 429
//   auto stream = gate.OpenStream(client); if (!stream) -> 429  // released when destroyed
//
// Thread-safe: one Gate serves every request thread.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "gateway/config.h"

namespace Tessaran::Gateway {

// Whether an "Authorization: Bearer TOKEN" header carries `token`, in a time that does not depend
// on where the two first differ. An empty token matches nothing.
bool TokenMatches(std::string_view header, std::string_view token);

class Gate {
 public:
  class Stream {
   public:
    virtual ~Stream() = default;
  };

  explicit Gate(Limits limits);

  // Takes one request from the client's budget (a token bucket per address); false when spent.
  bool Admit(const std::string& client);
  // One more open event stream for the client; nothing when it or everyone holds the most.
  std::unique_ptr<Stream> OpenStream(const std::string& client);

  const Limits& limits() const { return limits_; }

 private:
  struct Bucket {
    double tokens = 0;
    std::chrono::steady_clock::time_point filled;
  };
  class Held;

  void Close(const std::string& client);

  Limits limits_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
  std::map<std::string, std::size_t> streams_;
  std::size_t openStreams_ = 0;
};

}  // namespace Tessaran::Gateway
