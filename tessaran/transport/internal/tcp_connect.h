#pragma once

// A non-blocking TCP connect with a bound: resolves the host, then tries its addresses in turn
// until one connects, every one has failed, the deadline passes or the cancel event is set.

#include <cstdint>
#include <string>

#include "tessaran/transport/internal/poll_wait.h"
#include "tessaran/transport/internal/unique_fd.h"
#include "tessaran/util/internal/status.h"

namespace Tessaran::transport {

struct ConnectResult {
  enum Outcome { Connected, Failed, TimedOut } outcome;
  UniqueFd fd;              // the connected, non-blocking socket, for Connected
  platform::Status status;  // what went wrong, for Failed and TimedOut
};

// A port outside 0..65535 fails at once.
ConnectResult ConnectTcp(const std::string& host, std::int32_t port, Clock::time_point deadline,
                         int cancelFd);

}  // namespace Tessaran::transport
