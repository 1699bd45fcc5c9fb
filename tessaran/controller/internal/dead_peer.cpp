#include "tessaran/controller/internal/dead_peer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>

namespace Tessaran::controller_internal {

std::chrono::milliseconds DeadPeerBound(const KeepaliveOptions& keepalive,
                                        std::chrono::milliseconds replyBound) {
  const std::chrono::milliseconds probing = keepalive.idle + keepalive.interval * keepalive.probes;
  return std::max(probing, replyBound);
}

void BoundDeadPeer(int fd, const KeepaliveOptions& keepalive,
                   std::chrono::milliseconds replyBound) {
  const auto ms = DeadPeerBound(keepalive, replyBound).count();
  const auto timeout = static_cast<unsigned>(std::clamp<decltype(ms)>(ms, 1, UINT_MAX));
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

}  // namespace Tessaran::controller_internal
