/*
 * Works out how long sent data may stay unacknowledged and hands that limit to the socket.
 */
#include "tessaran/controller/internal/dead_peer.h"

#include <algorithm>
#include <climits>

#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::controller_internal {

std::chrono::milliseconds DeadPeerBound(const KeepaliveOptions& keepalive,
                                        std::chrono::milliseconds replyBound) {
  // Idle 10 s with 3 probes 5 s apart gives 25 s.
  const std::chrono::milliseconds probing = keepalive.idle + keepalive.interval * keepalive.probes;
  return std::max(probing, replyBound);
}

void BoundDeadPeer(int fd, const KeepaliveOptions& keepalive,
                   std::chrono::milliseconds replyBound) {
  const auto ms = DeadPeerBound(keepalive, replyBound).count();
  platform::BoundUnacknowledged(fd,
                                static_cast<unsigned>(std::clamp<decltype(ms)>(ms, 1, UINT_MAX)));
}

}  // namespace Tessaran::controller_internal
