#pragma once

// How long a TCP connection may go unanswered before it counts as lost, busy or idle alike.
//
// Keepalive finds a silent peer only on an idle connection: while sent bytes are unacknowledged
// the kernel suspends the probes and retransmits instead, for about 15 minutes. TCP_USER_TIMEOUT
// bounds that too. It is set to what keepalive takes on an idle connection (idle, then every
// probe unanswered), or to the reply timeouts of one command when those are longer, so that a
// command still waiting for its reply is never cut short by it.

#include <chrono>

#include "tessaran/controller/controller.h"

namespace Tessaran::controller_internal {

// The bound: idle + interval × probes, or `replyBound` when that is longer.
std::chrono::milliseconds DeadPeerBound(const KeepaliveOptions& keepalive,
                                        std::chrono::milliseconds replyBound);

// Sets TCP_USER_TIMEOUT on the socket `fd` to the bound; best effort, as the keepalive options.
void BoundDeadPeer(int fd, const KeepaliveOptions& keepalive, std::chrono::milliseconds replyBound);

}  // namespace Tessaran::controller_internal
