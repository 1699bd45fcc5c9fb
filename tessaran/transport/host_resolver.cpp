/*
 * Resolves a host in two passes. ResolveTcp first parses it as a numeric address on the calling
 * thread, and only when that yields nothing does it start a lookup thread and wait for it up to
 * the deadline. Both sides hold the same Pending through a shared_ptr, so a result that arrives
 * after the caller has left still has somewhere to go. LookupThreads keeps the thread objects,
 * since each must be joined before it is destroyed.
 */
#include "tessaran/transport/host_resolver.h"

#include <netdb.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace Tessaran::transport {
namespace {

std::vector<Endpoint> Lookup(const std::string& host, std::uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // AI_NUMERICSERV suits the port, which is passed as decimal text, and spares a service name
  // lookup.
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::vector<Endpoint> out;
  // A failed lookup looks the same as an unknown host: an empty list.
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return out;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint e;
    std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
    e.length = a->ai_addrlen;
    e.family = a->ai_family;
    out.push_back(e);
  }
  return out;
}

// What a caller that gave up leaves behind: the lookup thread fills it in and nobody reads it.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<Endpoint> endpoints;
};

// Every lookup thread of the process. A caller may stop waiting for its lookup, but the thread
// is still joined: finished ones when the next lookup starts, the rest when the process ends.
class LookupThreads {
 public:
  static LookupThreads& Instance() {
    static LookupThreads threads;
    return threads;
  }

  void Start(std::shared_ptr<Pending> pending, std::string host, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    std::erase_if(threads_, [](Worker& w) {
      // The flag is the last thing a lookup thread sets, so the join below waits only for its
      // exit, never for a name service, although mutex_ is held.
      if (!w.ended->load()) return false;
      w.thread.join();
      return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([pending = std::move(pending), host = std::move(host), port, ended] {
      auto endpoints = Lookup(host, port, 0);
      {
        std::lock_guard done(pending->mutex);
        pending->endpoints = std::move(endpoints);
        pending->finished = true;
      }
      pending->done.notify_all();
      ended->store(true);
    });
    threads_.push_back({std::move(thread), std::move(ended)});
  }

  // Runs at process exit, which therefore waits for lookups still in progress.
  ~LookupThreads() {
    for (auto& w : threads_) w.thread.join();
  }

  LookupThreads(const LookupThreads&) = delete;
  LookupThreads& operator=(const LookupThreads&) = delete;

 private:
  LookupThreads() = default;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex mutex_;
  std::vector<Worker> threads_;
};

}  // namespace

Resolved ResolveTcp(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  Resolved numeric{Lookup(host, port, AI_NUMERICHOST), false};
  if (!numeric.endpoints.empty()) return numeric;
  auto pending = std::make_shared<Pending>();
  LookupThreads::Instance().Start(pending, host, port);
  std::unique_lock lock(pending->mutex);
  // The predicate catches a lookup that finished before the wait began, when its notify had no
  // listener. Only this path sets timedOut; a lookup that failed in time returns an empty list
  // with false.
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
    return {{}, true};
  }
  return {std::move(pending->endpoints), false};
}

}  // namespace Tessaran::transport
