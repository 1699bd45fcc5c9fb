// The bound on an unanswered TCP connection, as the kernel gets it: the keepalive time of an
// idle connection, or one command's reply timeouts when those are longer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tessaran/controller/internal/dead_peer.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::KeepaliveOptions;

TEST(DeadPeer, TheKernelBoundIsTheLongerOfProbingAndTheReplyTimeouts) {
  struct Case {
    KeepaliveOptions keepalive;
    std::chrono::milliseconds replyBound;
    unsigned expectedMs;
  };
  const Case cases[] = {
      {{true, 1s, 1s, 3}, 3000ms, 4000},     // probing is longer
      {{true, 1s, 1s, 2}, 3000ms, 3000},     // as long
      {{true, 10s, 2s, 3}, 30000ms, 30000},  // the reply timeouts are longer
  };
  for (const Case& c : cases) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    Tessaran::controller_internal::BoundDeadPeer(fd, c.keepalive, c.replyBound);
    unsigned set = 0;
    socklen_t len = sizeof set;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &set, &len), 0);
    EXPECT_EQ(set, c.expectedMs) << "probes " << c.keepalive.probes;
    ::close(fd);
  }
}

}  // namespace
