#pragma once

// A non-blocking TCP connect with a bound: resolves the host, then tries its addresses in turn
// until one connects, every one has failed, the deadline passes or the cancel event is set.
// The socket options both stacks set are here too, one spelling for each.

#include <cstdint>
#include <optional>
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

// What a stack sets on its TCP sockets; a field at its default leaves the system's setting.
struct TcpOptions {
  int sendBuffer = 0;    // SO_SNDBUF
  bool noDelay = false;  // TCP_NODELAY
  struct Keepalive {
    bool enabled = false;
    int idleS = 0;  // probes after this much silence, then every intervalS, `probes` of them
    int intervalS = 0;
    int probes = 0;
  };
  std::optional<Keepalive> keepalive;  // SO_KEEPALIVE, with its timing when enabled
};

// Best effort, as every system has its own knobs; before or after connecting.
void ApplyTcpOptions(int fd, const TcpOptions& options);

// A port outside 0..65535 fails at once. The options are set before connecting.
ConnectResult ConnectTcp(const std::string& host, std::int32_t port, Clock::time_point deadline,
                         int cancelFd, const TcpOptions& options);

}  // namespace Tessaran::transport
