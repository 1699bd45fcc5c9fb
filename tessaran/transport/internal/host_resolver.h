#pragma once

// Turns a host given as text (a dotted address or a name) into the addresses a TCP connection can
// try, within a deadline. A numeric address needs no lookup; a name is looked up on a thread of
// its own, so that a slow name service cannot hold the caller past the deadline.
//
// Lookup threads are few and never joined: a caller that gives up leaves its lookup to finish
// (or hang) on its own, holding only what it shares with nobody. At most kMaxLookups run at
// once; a further name fails at once, so a hanging name service cannot pile threads up, and
// process exit never waits for one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tessaran/transport/internal/poll_wait.h"
#include "tessaran/util/internal/socket_api.h"
#include "tessaran/util/internal/status.h"

namespace Tessaran::transport {

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

struct Resolved {
  std::vector<Endpoint> endpoints;  // in the order the name service gives them
  platform::Status status;          // why there are none: the lookup's code, ETIMEDOUT, EAGAIN
  bool timedOut = false;
};

inline constexpr std::size_t kMaxLookups = 4;

Resolved ResolveTcp(const std::string& host, std::uint16_t port, Clock::time_point deadline);

// The bound on its own, so that it can be checked with lookups that hang on purpose: runs
// `job` on a detached thread, or returns false at once while kMaxLookups jobs still run.
bool StartLookup(std::function<void()> job);
std::size_t LookupsRunning();

}  // namespace Tessaran::transport
