#pragma once

// Turns a host given as text (a dotted address or a name) into the addresses a TCP connection can
// try, within a deadline. A numeric address needs no lookup; a name is looked up on a thread of
// its own, so that a slow name service cannot hold the caller past the deadline.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tessaran/transport/poll_wait.h"

namespace Tessaran::transport {

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

struct Resolved {
  std::vector<Endpoint> endpoints;  // in the order the name service gives them; empty: unknown
  bool timedOut = false;
};

Resolved ResolveTcp(const std::string& host, std::uint16_t port, Clock::time_point deadline);

}  // namespace Tessaran::transport
