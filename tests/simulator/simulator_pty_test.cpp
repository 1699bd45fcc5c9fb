// The simulator on a pseudo-terminal: every fault of the TCP server, the hang-up that moves the
// line to a new device, and the stable link that follows it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "simulator/pty_server.h"
#include "support/oracle.h"
#include "support/pty_line.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Simulator::Faults;
using Tessaran::Simulator::Garbage;
using Tessaran::Simulator::PtyCounters;
using Tessaran::Simulator::PtyOptions;
using Tessaran::Simulator::PtyServer;
using Tessaran::Testing::PtyLine;
using tessaran_test::DimmerLine;
using tessaran_test::Line;

// Taken from a default-built Faults, so the expected bytes follow that default; the garbage test
// below leaves garbageBytes alone and must see exactly these.
const std::string kGarbage = Faults{}.garbageBytes;

PtyOptions WithFaults(const Faults& faults) {
  PtyOptions options;
  options.faults = faults;
  return options;
}

// A scratch directory of the test's own, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the chosen letters over the six X's, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/tessaran-pty-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = name;
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Two copies would both remove the same directory, the first of them while the other still used
  // it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads the link itself without following it. readlink puts no terminating zero in the buffer, so
// the string is built from the returned length; a path that is missing or is no link gives an
// empty string.
std::string LinkTarget(const std::string& link) {
  char buffer[256];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

TEST(SimulatorPtyFaults, DropEveryWithholdsEveryNthReply) {
  Faults faults;
  faults.dropEvery = 2;
  PtyServer server(WithFaults(faults));
  PtyLine line(server.path());
  line.Send(DimmerLine(0, 1));
  EXPECT_EQ(line.ReadLine(), Line("@00O"));
  line.Send(DimmerLine(0, 2));
  // The second command gets no reply to read, so the test learns from the counter that the server
  // has dealt with it before it sends the third.
  ASSERT_TRUE(server.WaitFor([](const PtyCounters& k) { return k.repliesDropped == 1; }, 5s));
  line.Send(DimmerLine(0, 3));
  EXPECT_EQ(line.ReadLine(), Line("@00O")) << "the third is answered, and nothing came between";
  EXPECT_EQ(server.state(0).channels[0].level, 3) << "a withheld reply's command is carried out";
}

TEST(SimulatorPtyFaults, GarbageComesBeforeOrInsteadOfTheReply) {
  for (const Garbage garbage : {Garbage::Before, Garbage::Instead}) {
    Faults faults;
    faults.garbage = garbage;
    PtyServer server(WithFaults(faults));
    PtyLine line(server.path());
    line.Send(DimmerLine(0, 7));
    if (garbage == Garbage::Before) {
      EXPECT_EQ(line.ReadLine(), kGarbage + Line("@00O"));
    } else {
      // Waiting for the command to be counted first keeps its delivery time out of the 300 ms in
      // which the bytes are collected.
      ASSERT_TRUE(server.WaitFor([](const PtyCounters& k) { return k.commandsReceived == 1; }, 5s));
      EXPECT_EQ(line.ReadFor(300ms), kGarbage);
    }
  }
}

TEST(SimulatorPtyFaults, SplitRepliesComeInPiecesApart) {
  Faults faults;
  faults.splitPieces = 3;
  faults.splitPause = 100ms;
  PtyServer server(WithFaults(faults));
  PtyLine line(server.path());
  // Started before the command goes out, so the span can only come out longer than the pauses; a
  // slow machine cannot make the lower bound fail.
  const auto start = std::chrono::steady_clock::now();
  line.Send(DimmerLine(0, 5));
  EXPECT_EQ(line.ReadLine(), Line("@00O"));
  // Two pauses lie between three pieces; they cannot be shorter.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  // Counted after its last byte is written, which may be just after the host has read it.
  ASSERT_TRUE(server.WaitFor([](const PtyCounters& k) { return k.repliesSent >= 1; }, 5s));
  // The wait above accepts one or more, so a server that counted each piece would fail here, with
  // its number shown, and not by running out of time.
  EXPECT_EQ(server.counters().repliesSent, 1U) << "the pieces make one reply";
}

TEST(SimulatorPtyFaults, CloseAfterHangsUpAndMovesTheLineAndItsLink) {
  const ScratchDir dir;
  Faults faults;
  faults.closeAfter = 2;
  PtyOptions options = WithFaults(faults);
  options.link = dir / "controller";
  // Held in an optional so that the test can destroy the server midway and then look at what
  // became of the link.
  std::optional<PtyServer> server(std::in_place, options);
  const std::string first = server->path();
  EXPECT_EQ(LinkTarget(options.link), first);
  {
    // Opened through the link, as a host would do it, and closed at the end of this block before
    // the new line is opened the same way.
    PtyLine line(options.link);
    line.Send(DimmerLine(0, 1));
    EXPECT_EQ(line.ReadLine(), Line("@00O"));
    line.Send(DimmerLine(0, 2));
    EXPECT_EQ(line.ReadLine(3s), std::nullopt) << "the second command hangs the line up";
  }
  ASSERT_TRUE(server->WaitFor([](const PtyCounters& k) { return k.hangUps == 1; }, 5s));
  EXPECT_EQ(server->state(0).channels[0].level, 1) << "the command that hung up is not carried out";
  // The kernel may give the new line the number the old one had: the link follows either way.
  EXPECT_EQ(LinkTarget(options.link), server->path());
  PtyLine again(options.link);
  again.Send(DimmerLine(0, 3));
  EXPECT_EQ(again.ReadLine(), Line("@00O")) << "the count starts again on the new line";
  server.reset();
  // lstat looks at the link itself. stat would follow it, and would also fail on a link left
  // behind that points to a vanished device.
  struct stat st {};
  EXPECT_NE(::lstat(options.link.c_str(), &st), 0) << "the link goes with the server";
}

TEST(SimulatorPtyFaults, TheLinkReplacesOnlyALink) {
  const ScratchDir dir;
  PtyOptions options;
  options.link = dir / "stale";
  ASSERT_EQ(::symlink("/dev/null", options.link.c_str()), 0);
  {
    PtyServer server(options);
    EXPECT_EQ(LinkTarget(options.link), server.path()) << "a stale link is taken over";
  }
  options.link = dir / "file";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // server meets the file.
  std::ofstream(options.link) << "keep me";
  // Braces make a temporary; with parentheses the statement would declare a variable named options
  // instead.
  EXPECT_THROW(PtyServer{options}, std::invalid_argument);
  std::ifstream kept(options.link);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
}

}  // namespace
