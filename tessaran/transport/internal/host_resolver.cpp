/*
 * Resolves a host in two steps: ResolveTcp tries it as a numeric address on the calling thread
 * and, only when that gives no endpoint, as a name on a detached thread. The two threads share one
 * Pending, whose mutex and condition variable carry the result across. StartLookup bounds the
 * threads with `running`, raised before a thread starts and lowered when its job returns.
 */
#include "tessaran/transport/internal/host_resolver.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "tessaran/util/internal/address_lookup.h"

namespace Tessaran::transport {
namespace {

Resolved Lookup(const std::string& host, std::uint16_t port, int flags) {
  const std::string service = std::to_string(port);
  const address::LookupResult found =
      address::Lookup(host, service.c_str(), flags | AI_NUMERICSERV);
  Resolved out;
  out.status = found.status;
  for (const addrinfo* a = found.list.get(); a != nullptr; a = a->ai_next) {
    // A longer address would overrun the storage in the copy below.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint e;
    std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
    e.length = a->ai_addrlen;
    e.family = a->ai_family;
    out.endpoints.push_back(e);
  }
  return out;
}

// What a caller that gave up leaves behind: the lookup thread fills it in and nobody reads it.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  Resolved result;
};

// Trivially destructible, so a lookup still running at exit touches nothing gone.
std::atomic<std::size_t> running{0};

}  // namespace

bool StartLookup(std::function<void()> job) {
  std::size_t now = running.load();
  // A failed exchange reloads `now`, so the bound is checked again: of two callers that both read
  // 3, one makes it 4 and the other then returns false.
  do {
    if (now >= kMaxLookups) return false;
  } while (!running.compare_exchange_weak(now, now + 1));
  try {
    std::thread([job = std::move(job)] {
      job();
      running.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    running.fetch_sub(1);
    return false;
  }
  return true;
}

std::size_t LookupsRunning() {
  return running.load();
}

Resolved ResolveTcp(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  Resolved numeric = Lookup(host, port, AI_NUMERICHOST);
  if (!numeric.endpoints.empty()) return numeric;
  auto pending = std::make_shared<Pending>();
  // Captured by value, since the lookup may outlast this call and its arguments.
  const bool started = StartLookup([pending, host, port] {
    // Looked up before locking: wait_until needs the mutex back to return, even at the deadline.
    Resolved result = Lookup(host, port, 0);
    {
      const std::lock_guard done(pending->mutex);
      pending->result = std::move(result);
      pending->finished = true;
    }
    pending->done.notify_all();
  });
  if (!started) return {{}, platform::Status::FromErrno("name lookup", EAGAIN), false};
  std::unique_lock lock(pending->mutex);
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
    return {{}, platform::Status::FromErrno("name lookup", ETIMEDOUT), true};
  }
  return std::move(pending->result);
}

}  // namespace Tessaran::transport
