// The byte layer both stacks share: the line splitter with either line end, the stale-input rule
// as the host API and the classic transports apply it, the descriptor reads and writes on a
// socket and on a pseudo-terminal, and the TCP socket options.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_line.h"
#include "tessaran/transport/internal/descriptor_io.h"
#include "tessaran/transport/internal/line_splitter.h"
#include "tessaran/transport/internal/stale_input.h"
#include "tessaran/transport/internal/tcp_connect.h"
#include "tessaran/transport/internal/unique_fd.h"

namespace {

using Tessaran::transport::LineSplitter;
using Tessaran::transport::Medium;
using Tessaran::transport::MovedNow;
using Tessaran::transport::UniqueFd;
using LineEnd = LineSplitter::LineEnd;

constexpr std::size_t kBound = LineSplitter::kMaxLine;

struct Cut {
  std::string line;
  bool overlong;
  bool operator==(const Cut&) const = default;
};

// Feeds `bytes` in pieces of `piece` bytes.
std::vector<Cut> Split(LineSplitter& splitter, std::string_view bytes, std::size_t piece) {
  std::vector<Cut> lines;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    splitter.Feed(bytes.substr(at, piece), [&](std::string_view line, bool overlong) {
      lines.push_back({std::string(line), overlong});
    });
  }
  return lines;
}

struct Framing {
  const char* name;
  LineEnd end;
  std::string bytes;
  std::vector<Cut> lines;
  std::string partial;
};

std::vector<Framing> Framings() {
  const std::string flood(kBound + 1, 'x');
  return {
      {"LfEndsLinesAndTakesTheCr", LineEnd::Lf, "a\r\nb\nc", {{"a", false}, {"b", false}}, "c"},
      {"CrLfOnlyEndsAtCrLf", LineEnd::CrLf, "a\nb\r\nc\n", {{"a\nb", false}}, "c\n"},
      {"CrLfKeepsALoneCr", LineEnd::CrLf, "\r\r\nx", {{"\r", false}}, "x"},
      {"LfOverlongThenNext",
       LineEnd::Lf,
       flood + "\r\nok\r\n",
       {{std::string(kBound, 'x'), true}, {"ok", false}},
       ""},
      {"CrLfOverlongThenNext",
       LineEnd::CrLf,
       flood + "\n\r\nok\r\n",
       {{std::string(kBound, 'x'), true}, {"ok", false}},
       ""},
      {"ExactlyTheBoundIsNoFlood",
       LineEnd::CrLf,
       std::string(kBound - 1, 'y') + "\r\n",
       {{std::string(kBound - 1, 'y'), false}},
       ""},
  };
}

class Framed : public testing::TestWithParam<Framing> {};

// Whatever the pieces, the same lines come out and the same unfinished tail stays.
TEST_P(Framed, LinesDoNotDependOnThePieces) {
  const Framing& f = GetParam();
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, f.bytes.size()}) {
    LineSplitter splitter(f.end);
    EXPECT_EQ(Split(splitter, f.bytes, piece), f.lines) << piece;
    EXPECT_EQ(splitter.Partial(), f.partial) << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Framed, testing::ValuesIn(Framings()),
                         [](const auto& info) { return std::string(info.param.name); });

// The stale-input rule: `waiting` is dropped before a write, then `after` comes.
struct Stale {
  const char* name;
  std::string waiting;
  std::vector<std::string> handed;  // whole lines the rule hands on, for the caller to judge
  std::string dropped;              // the unfinished rest it reports (its head when overlong)
  std::string after;
  std::string next;  // the first line after the drop
};

std::vector<Stale> StaleCases() {
  const std::string flood(kBound + 10, 'x');
  return {
      {"WholeLinesHandedRestDropped", "@00O\r\nhal", {"@00O"}, "hal", "@01O\r\n", "@01O"},
      {"NothingWaiting", "", {}, "", "@01O\r\n", "@01O"},
      // Not yet skipped for its length, an over-long rest is dropped as any other rest is.
      {"OverlongRestDroppedAsAnyRest",
       flood,
       {},
       flood.substr(0, kBound + 1),
       "xx\r\n@01O\r\n",
       "xx"},
  };
}

class StaleRule : public testing::TestWithParam<Stale> {};

// As the host API applies it (lines end at LF).
TEST_P(StaleRule, HostApiLink) {
  const Stale& c = GetParam();
  LineSplitter splitter;
  std::vector<std::string> handed;
  const std::string dropped = Tessaran::transport::DropStaleInput(
      splitter, c.waiting, [&](std::string_view line, bool) { handed.emplace_back(line); });
  EXPECT_EQ(handed, c.handed);
  EXPECT_EQ(dropped, c.dropped);
  const std::vector<Cut> lines = Split(splitter, c.after, c.after.size());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), (Cut{c.next, false}));
}

// As the classic transports apply it (lines end at CR LF, the reader keeps its own bytes): the
// first read after the drop starts right at the next line.
TEST_P(StaleRule, ClassicTransport) {
  const Stale& c = GetParam();
  Tessaran::transport::StaleInput stale;
  stale.Drop(c.waiting);
  const auto fed = stale.Feed(c.after);
  EXPECT_TRUE(fed.ended);
  EXPECT_EQ(c.after.substr(fed.dropped, c.next.size() + 2), c.next + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleRule, testing::ValuesIn(StaleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The classic reader's own bound: a read past it without CR LF fails, and the rest of that
// line goes before the next reply, however it is cut into reads.
TEST(StaleInput, ReadPastTheBoundDropsTheRestOfTheLine) {
  Tessaran::transport::StaleInput stale;
  const std::string chunk(256, 'x');
  Tessaran::transport::StaleInput::Fed fed;
  std::size_t read = 0;
  while (!fed.overlong && read <= 2 * kBound) {
    fed = stale.Feed(chunk);
    read += chunk.size();
  }
  EXPECT_TRUE(fed.overlong);
  EXPECT_GT(read, kBound);
  EXPECT_LE(read, kBound + chunk.size());
  stale.SkipLine();
  EXPECT_TRUE(stale.Skipping());
  EXPECT_EQ(stale.Feed("xx\r").dropped, 3U);
  fed = stale.Feed("\n@01O\r\n");
  EXPECT_EQ(fed.dropped, 1U);
  EXPECT_TRUE(fed.ended);
  EXPECT_FALSE(stale.Skipping());
}

// A line skipped for its length stays skipped across the drop before the next write, up to
// its CR LF, even one split at the drop.
TEST(StaleInput, SkipGoesOnAcrossTheDrop) {
  struct Case {
    std::string waiting;
    std::string after;
    std::size_t dropped;  // of `after`
  };
  const Case cases[] = {
      {"yyy", "yy\r\n@01O\r\n", 4},
      {"yy\r", "\n@01O\r\n", 1},
      {"yy\r\nhalf", "@01O\r\n", 0},
      {"yy\n", "yy\r\n@01O\r\n", 4},  // a lone LF ends no classic line
  };
  for (const Case& c : cases) {
    Tessaran::transport::StaleInput stale;
    stale.SkipLine();
    stale.Drop(c.waiting);
    const auto fed = stale.Feed(c.after);
    EXPECT_EQ(fed.dropped, c.dropped) << c.waiting;
    EXPECT_TRUE(fed.ended) << c.waiting;
    EXPECT_EQ(c.after.substr(fed.dropped), "@01O\r\n") << c.waiting;
  }
}

// --- Descriptor reads and writes ---

// Both ends of a wire: `near` is what the stack reads and writes, `far` the controller's end.
struct Wire {
  UniqueFd near;
  UniqueFd far;
  Medium medium;
};

// A pseudo-terminal passes bytes and its hang-up on a moment later.
void AwaitInput(int fd) {
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
}

void NonBlocking(int fd) {
  ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
}

Wire MakeWire(Medium medium) {
  Wire w{{}, {}, medium};
  if (medium == Medium::Socket) {
    std::array<int, 2> fds{};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()), 0);
    w.near.reset(fds[0]);
    w.far.reset(fds[1]);
  } else {
    Tessaran::Testing::PtyPair pty;
    w.near = std::move(pty.slave);
    w.far = std::move(pty.master);
  }
  NonBlocking(w.near.get());
  NonBlocking(w.far.get());
  return w;
}

class DescriptorIo : public testing::TestWithParam<Medium> {};

TEST_P(DescriptorIo, ReadsWhatIsThereAndSeesTheEnd) {
  Wire w = MakeWire(GetParam());
  std::array<char, 64> buffer{};
  EXPECT_EQ(Tessaran::transport::ReadNow(w.near.get(), buffer, w.medium).size, 0U);
  ASSERT_EQ(::write(w.far.get(), "@00O\r\n", 6), 6);
  AwaitInput(w.near.get());
  const MovedNow got = Tessaran::transport::ReadNow(w.near.get(), buffer, w.medium);
  EXPECT_EQ(std::string(buffer.data(), got.size), "@00O\r\n");
  EXPECT_FALSE(got.ended);
  EXPECT_EQ(got.error, 0);
  w.far.reset();
  AwaitInput(w.near.get());
  const MovedNow end = Tessaran::transport::ReadNow(w.near.get(), buffer, w.medium);
  EXPECT_TRUE(end.ended);  // a socket reads end of file, a hung-up terminal EIO
  EXPECT_EQ(end.size, 0U);
}

// A full wire takes part and leaves the rest without an error; a gone one fails, never with a
// signal.
TEST_P(DescriptorIo, SendsWhatTheWireTakes) {
  Wire w = MakeWire(GetParam());
  const std::string big(std::size_t{4} << 20, 'z');
  const MovedNow part = Tessaran::transport::SendNow(w.near.get(), big, w.medium);
  EXPECT_GT(part.size, 0U);
  EXPECT_LT(part.size, big.size());
  EXPECT_EQ(part.error, 0);
  w.far.reset();
  const MovedNow gone = Tessaran::transport::SendNow(w.near.get(), "@00O\r\n", w.medium);
  EXPECT_NE(gone.error, 0);
}

// Taking what waits stops near its bound (one read past it at most) and says what it met after
// the data.
TEST_P(DescriptorIo, TakesWaitingWithinItsBound) {
  Wire w = MakeWire(GetParam());
  const std::string burst(3000, 'q');
  ASSERT_EQ(::write(w.far.get(), burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
  ASSERT_EQ(::write(w.far.get(), burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
  constexpr std::size_t kMax = 1000;
  MovedNow end;
  std::string taken;
  while (taken.size() < 2 * burst.size()) {
    AwaitInput(w.near.get());
    const std::string more = Tessaran::transport::TakeWaitingNow(w.near.get(), w.medium, kMax, end);
    EXPECT_GT(more.size(), 0U);
    EXPECT_LT(more.size(), kMax + 4096);
    EXPECT_FALSE(end.ended);
    taken += more;
  }
  EXPECT_EQ(taken, burst + burst);
  w.far.reset();
  AwaitInput(w.near.get());
  EXPECT_TRUE(Tessaran::transport::TakeWaitingNow(w.near.get(), w.medium, kMax, end).empty());
  EXPECT_TRUE(end.ended);
}

INSTANTIATE_TEST_SUITE_P(Media, DescriptorIo, testing::Values(Medium::Socket, Medium::Terminal),
                         [](const auto& info) {
                           return info.param == Medium::Socket ? "Socket" : "Terminal";
                         });

// --- TCP socket options ---

int Option(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
  return value;
}

TEST(TcpOptions, EachStackGetsWhatItAsks) {
  using Tessaran::transport::TcpOptions;
  struct Case {
    const char* name;
    TcpOptions options;
    bool noDelay;
    bool keepalive;
  };
  const TcpOptions::Keepalive probing{true, 7, 3, 4};
  const Case cases[] = {
      {"classic", {16 * 1024, false, std::nullopt}, false, false},
      {"host API", {0, true, probing}, true, true},
      {"host API without keepalive", {0, true, TcpOptions::Keepalive{}}, true, false},
  };
  for (const Case& c : cases) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(fd);
    const int systemBuffer = Option(fd.get(), SOL_SOCKET, SO_SNDBUF);
    Tessaran::transport::ApplyTcpOptions(fd.get(), c.options);
    const int buffer = Option(fd.get(), SOL_SOCKET, SO_SNDBUF);
    // Linux reports twice what was set, for its own book-keeping.
    if (c.options.sendBuffer > 0) {
      EXPECT_EQ(buffer, 2 * c.options.sendBuffer) << c.name;
    } else {
      EXPECT_EQ(buffer, systemBuffer) << c.name;
    }
    EXPECT_EQ(Option(fd.get(), IPPROTO_TCP, TCP_NODELAY) != 0, c.noDelay) << c.name;
    EXPECT_EQ(Option(fd.get(), SOL_SOCKET, SO_KEEPALIVE) != 0, c.keepalive) << c.name;
    if (c.keepalive) {
      EXPECT_EQ(Option(fd.get(), IPPROTO_TCP, TCP_KEEPIDLE), probing.idleS) << c.name;
      EXPECT_EQ(Option(fd.get(), IPPROTO_TCP, TCP_KEEPINTVL), probing.intervalS) << c.name;
      EXPECT_EQ(Option(fd.get(), IPPROTO_TCP, TCP_KEEPCNT), probing.probes) << c.name;
    }
  }
}

}  // namespace
