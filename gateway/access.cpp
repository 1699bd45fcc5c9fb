#include "gateway/access.h"

#include <algorithm>

namespace Tessaran::Gateway {
namespace {

// More clients than this and the idle ones' buckets are forgotten (a full bucket is the same
// as a new one), so a scan of addresses cannot grow the map without bound.
constexpr std::size_t kMaxBuckets = 4096;

}  // namespace

bool TokenMatches(std::string_view header, std::string_view token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (token.empty() || header.substr(0, kScheme.size()) != kScheme) return false;
  const std::string_view given = header.substr(kScheme.size());
  // Every byte of the longer text is looked at, whatever the lengths and contents.
  const std::size_t n = std::max(given.size(), token.size());
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < token.size() ? token[i] : 0);
    diff = static_cast<unsigned char>(diff | (a ^ b));
  }
  return diff == 0;
}

class Gate::Held : public Gate::Stream {
 public:
  Held(Gate& gate, std::string client) : gate_(gate), client_(std::move(client)) {}
  ~Held() override { gate_.Close(client_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Gate& gate_;
  std::string client_;
};

Gate::Gate(Limits limits) : limits_(limits) {}

bool Gate::Admit(const std::string& client) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (buckets_.size() >= kMaxBuckets && buckets_.find(client) == buckets_.end()) {
    std::erase_if(buckets_, [&](const auto& b) {
      const std::chrono::duration<double> idle = now - b.second.filled;
      return b.second.tokens + idle.count() * limits_.requestsPerSecond >= limits_.burst;
    });
  }
  auto it = buckets_.try_emplace(client, Bucket{limits_.burst, now}).first;
  Bucket& b = it->second;
  const std::chrono::duration<double> since = now - b.filled;
  b.tokens = std::min(limits_.burst, b.tokens + since.count() * limits_.requestsPerSecond);
  b.filled = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

std::unique_ptr<Gate::Stream> Gate::OpenStream(const std::string& client) {
  std::lock_guard lock(mutex_);
  auto& mine = streams_[client];
  if (mine >= limits_.streamsPerClient || openStreams_ >= limits_.streams) {
    if (mine == 0) streams_.erase(client);
    return nullptr;
  }
  ++mine;
  ++openStreams_;
  return std::make_unique<Held>(*this, client);
}

void Gate::Close(const std::string& client) {
  std::lock_guard lock(mutex_);
  --openStreams_;
  if (--streams_[client] == 0) streams_.erase(client);
}

}  // namespace Tessaran::Gateway
