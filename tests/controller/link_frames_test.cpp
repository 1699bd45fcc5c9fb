// Frames on a wire that backs up: a TCP peer with small buffers that reads slowly, and a
// pseudo-terminal read in small slices. Whatever the wire takes at a time, every frame written
// goes out whole and in call order, never spliced into the rest of an earlier one.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/pty_line.h"
#include "tessaran/controller/error.h"
#include "tessaran/controller/internal/serial_link.h"
#include "tessaran/controller/internal/tcp_link.h"
#include "tessaran/transport/internal/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::controller_internal::Link;
using Tessaran::transport::UniqueFd;
using Strand = asio::strand<asio::io_context::executor_type>;

constexpr int kFrames = 3000;

std::string Frame(int i) {
  std::string frame = std::to_string(10000 + i);
  frame.insert(0, 1, '@');
  frame.append("F\r\n");
  return frame;
}

// Reads `total` bytes from `fd` in slices of `slice` bytes with a pause between them.
std::string ReadSlowly(int fd, std::size_t total, std::size_t slice) {
  std::string got;
  std::string buffer(slice, '\0');
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::this_thread::sleep_for(50ms);  // let the writer's side fill up first
  while (got.size() < total && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) got.append(buffer.data(), static_cast<std::size_t>(n));
    if (n == 0) break;
    std::this_thread::sleep_for(1ms);
  }
  return got;
}

// A loopback listener whose accepted connection has a small receive buffer.
struct SlowTcpPeer {
  UniqueFd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  uint16_t port = 0;

  SlowTcpPeer() {
    const int small = 2048;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port = ntohs(a.sin_port);
  }
};

// Opens `link`, writes every frame back to back on its strand, and returns what the peer read
// (through `read`, given the byte count to expect) and how many writes reported success.
std::string WriteAll(asio::io_context& io, Link& link, const Strand& strand,
                     const std::function<std::string(std::size_t)>& read,
                     const std::function<void()>& opened, int& written) {
  std::string expected;
  for (int i = 0; i < kFrames; ++i) expected += Frame(i);
  std::atomic<int> done{0};
  std::atomic<bool> failed{false};
  asio::steady_timer pace(strand);
  int next = 0;
  // Bursts over time, so that the wire drains between them as it does between commands.
  std::function<void()> burst = [&] {
    for (const int end = std::min(next + 40, kFrames); next < end; ++next) {
      link.Write(Frame(next), [&](std::error_code w) {
        if (w) failed = true;
        ++done;
      });
    }
    if (next == kFrames) return;
    pace.expires_after(1ms);
    pace.async_wait([&](const asio::error_code& e) {
      if (!e) burst();
    });
  };
  asio::post(strand, [&] {
    link.Open([&](std::error_code e) {
      if (e) {
        failed = true;
        return;
      }
      opened();
      burst();
    });
  });
  std::thread runner([&] { io.run(); });
  std::string got = read(expected.size());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (done.load() < kFrames && !failed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  asio::post(strand, [&] { link.Close(); });
  io.stop();
  runner.join();
  written = failed ? -1 : done.load();
  EXPECT_EQ(got.size(), expected.size());
  return got == expected ? std::string("in order") : got.substr(0, 200);
}

TEST(LinkFrames, TcpPeerWithSmallBuffersGetsWholeFramesInOrder) {
  SlowTcpPeer peer;
  asio::io_context io;
  const Strand strand = asio::make_strand(io);
  Tessaran::controller_internal::TcpTarget target;
  target.host = "127.0.0.1";
  target.port = peer.port;
  Tessaran::controller_internal::TcpLink link(strand, target);
  UniqueFd accepted;
  int written = 0;
  const std::string seen = WriteAll(
      io, link, strand,
      [&](std::size_t total) {
        accepted = UniqueFd(::accept4(peer.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        return ReadSlowly(accepted.get(), total, 64);
      },
      [&] {
        const int small = 4096;
        ::setsockopt(link.Descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      },
      written);
  EXPECT_EQ(seen, "in order");
  EXPECT_EQ(written, kFrames);
}

TEST(LinkFrames, PseudoTerminalReadInSlicesGetsWholeFramesInOrder) {
  Tessaran::Testing::PtyPair pty;
  asio::io_context io;
  const Strand strand = asio::make_strand(io);
  Tessaran::SerialLineOptions line;
  line.device = pty.path;
  line.baud = 115200;
  Tessaran::controller_internal::SerialLink link(strand, line);
  int written = 0;
  const std::string seen = WriteAll(
      io, link, strand, [&](std::size_t total) { return ReadSlowly(pty.master.get(), total, 16); },
      [] {}, written);
  EXPECT_EQ(seen, "in order");
  EXPECT_EQ(written, kFrames);
}

// A session may destroy its link as soon as it has closed it (a relink, the last controller
// gone) while a write still waits for the wire: the wait's end, cancelled, must not run on it.
TEST(LinkFrames, ALinkDestroyedRightAfterItsCloseWithAWriteWaitingLeavesNothingRunningOnIt) {
  SlowTcpPeer peer;  // never reads
  asio::io_context io;
  const Strand strand = asio::make_strand(io);
  Tessaran::controller_internal::TcpTarget target;
  target.host = "127.0.0.1";
  target.port = peer.port;
  auto link = std::make_unique<Tessaran::controller_internal::TcpLink>(strand, target);
  bool backedUp = false;
  std::error_code waitingEnd;
  asio::post(strand, [&] {
    link->Open([&](std::error_code e) {
      ASSERT_FALSE(e);
      const int small = 4096;
      ::setsockopt(link->Descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      int ended = 0;  // a write that goes at once ends inside Write
      for (int i = 0; i < 1'000'000 && !backedUp; ++i) {
        const int before = ended;
        link->Write(Frame(i), [&](std::error_code w) {
          ++ended;
          if (backedUp) waitingEnd = w;
        });
        backedUp = ended == before;
      }
      link->Close();
      link.reset();
    });
  });
  io.run();  // runs whatever the close left, and returns once nothing is left
  EXPECT_TRUE(backedUp);
  EXPECT_EQ(waitingEnd, Tessaran::Errc::Cancelled);
  EXPECT_EQ(link, nullptr);
}

}  // namespace
