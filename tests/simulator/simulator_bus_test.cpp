// The simulator as several controllers on one EIA-485 bus, over TCP and over a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulator/bus.h"
#include "simulator/pty_server.h"
#include "simulator/server.h"
#include "support/line_client.h"
#include "support/oracle.h"
#include "support/pty_line.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Simulator::Bus;
using Tessaran::Simulator::ControllerConfig;
using Tessaran::Simulator::PtyCounters;
using Tessaran::Simulator::PtyOptions;
using Tessaran::Simulator::PtyServer;
using Tessaran::Testing::LineClient;
using Tessaran::Testing::PtyLine;
using tessaran_test::DimmerLine;
using tessaran_test::Line;
using tessaran_test::OkLine;

// Bus::Handle takes a command without its line end, while DimmerLine builds a whole line, so the
// closing CR LF comes off here. Replies keep theirs and are compared whole.
std::string Bare(const std::string& line) {
  return line.substr(0, line.size() - 2);
}

// The IDs go in unsorted and come back in ascending order. A command for an ID that is not on the
// bus, here 3 and 0, draws an empty reply, and its level must not land elsewhere: 30 or 99 would
// show in the states checked at the end.
TEST(SimulatorBus, EachFrameIsAnsweredByTheControllerWithItsIdOnly) {
  Bus bus({}, {5, 1, 2});
  EXPECT_EQ(bus.ids(), (std::vector<int>{1, 2, 5}));
  struct Case {
    int id;
    int level;
    std::string reply;
  };
  const Case cases[] = {{1, 10, OkLine(0, 1)},
                        {5, 50, OkLine(0, 5)},
                        {3, 30, ""},
                        {2, 20, OkLine(0, 2)},
                        {0, 99, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id));
    EXPECT_EQ(bus.Handle(Bare(DimmerLine(0, c.level, c.id))), c.reply);
  }
  EXPECT_EQ(bus.state(1).channels[0].level, 10);
  EXPECT_EQ(bus.state(2).channels[0].level, 20);
  EXPECT_EQ(bus.state(5).channels[0].level, 50);
  EXPECT_THROW(bus.state(3), std::out_of_range);
}

// The command reads as channel 00, level 010, ID 01 and checksum 00. The sum over the characters
// before it is D8, so it fails although ID 01 is on the bus.
TEST(SimulatorBus, AFrameNoControllerCanAddressDrawsOneAnswer) {
  Bus bus({}, {1, 2, 5});
  // A bad checksum is refused before the ID is read: one refusal, from the lowest ID.
  const std::string reply = bus.Handle("@00F0100100");
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.substr(0, 4), "@00N");
  // find gives the first CR LF, so meeting it at the very end proves a single line; a second
  // controller's answer would put one earlier.
  EXPECT_EQ(reply.find("\r\n"), reply.size() - 2);
  EXPECT_EQ(bus.HandleOverlong().find("\r\n"), bus.HandleOverlong().size() - 2);
  for (const int id : {1, 2, 5}) EXPECT_EQ(bus.state(id).channels[0].level, 0);
}

TEST(SimulatorBus, RefusesBusesThatCannotWork) {
  ControllerConfig pfbr;
  pfbr.series = Tessaran::ClsData::PowerSeriesPFBR;
  EXPECT_THROW(Bus({}, {1, 1}), std::invalid_argument);
  // An ID fills two digits in a frame, so 100 and -1 cannot be written.
  EXPECT_THROW(Bus({}, {1, 100}), std::invalid_argument);
  EXPECT_THROW(Bus({}, {-1}), std::invalid_argument);
  // A PFBR controller answers commands sent to ID 0 even when its own ID is another, so two of
  // them on one bus would both answer.
  EXPECT_THROW(Bus(pfbr, {1, 2}), std::invalid_argument);
  EXPECT_NO_THROW(Bus(pfbr, {1}));
}

// One bad entry voids the whole list: the result is nullopt, not the part read so far. The last
// text is a number too large for a 32-bit int.
TEST(SimulatorBus, ParsesIdLists) {
  using Tessaran::Simulator::ParseIds;
  struct Case {
    const char* text;
    std::optional<std::vector<int>> ids;
  };
  const Case cases[] = {{"1,2,5", std::vector<int>{1, 2, 5}},
                        {"7", std::vector<int>{7}},
                        {"", std::nullopt},
                        {"1,,2", std::nullopt},
                        {"1,", std::nullopt},
                        {"1;2", std::nullopt},
                        {"-1", std::nullopt},
                        {"+1", std::nullopt},
                        {"99999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseIds(c.text), c.ids) << c.text;
}

TEST(SimulatorBus, TcpServerAnswersByIdOverOneConnection) {
  Tessaran::Simulator::Options options;
  options.port = 0;
  options.ids = {1, 2, 5};
  Tessaran::Simulator::Server server(options);
  LineClient client(server.port());
  // All four commands leave in one send, so the server has to split them and answer in order.
  client.Send(DimmerLine(0, 11, 1) + DimmerLine(1, 22, 2) + DimmerLine(0, 33, 4) +
              DimmerLine(2, 55, 5));
  EXPECT_EQ(client.ReadLine(), OkLine(0, 1));
  EXPECT_EQ(client.ReadLine(), OkLine(1, 2));
  EXPECT_EQ(client.ReadLine(), OkLine(2, 5));  // nothing for ID 4 came in between
  EXPECT_EQ(server.state(1).channels[0].level, 11);
  EXPECT_EQ(server.state(2).channels[1].level, 22);
  EXPECT_EQ(server.state(5).channels[2].level, 55);
}

TEST(SimulatorPty, ServesTheBusOnTheFarEndOfAPseudoTerminal) {
  PtyOptions options;
  options.ids = {1, 2, 5};
  PtyServer server(options);
  ASSERT_EQ(server.path().rfind("/dev/", 0), 0U) << server.path();
  PtyLine line(server.path());
  line.Send(DimmerLine(3, 40, 2));
  EXPECT_EQ(line.ReadLine(), OkLine(3, 2));
  // Bytes split anywhere still make one command.
  const std::string command = DimmerLine(0, 70, 5);
  line.Send(command.substr(0, 5));
  line.Send(command.substr(5));
  EXPECT_EQ(line.ReadLine(), OkLine(0, 5));
  line.Send(DimmerLine(0, 10, 3));
  // An empty line proves nothing until the command has been handled, so the test waits for the
  // counter first and listens afterwards.
  ASSERT_TRUE(server.WaitFor([](const PtyCounters& k) { return k.unanswered == 1; }, 5s));
  EXPECT_EQ(line.ReadFor(100ms), "");
  EXPECT_EQ(server.state(2).channels[3].level, 40);
  EXPECT_EQ(server.state(5).channels[0].level, 70);
}

TEST(SimulatorPty, HostMayReopenTheLineAndStopHangsItUp) {
  PtyServer server(PtyOptions{});
  {
    PtyLine first(server.path());
    first.Send(Line("@00F100"));
    EXPECT_EQ(first.ReadLine(), Line("@00O"));
  }
  // The first line is gone with its scope; the server must outlive that and serve the next opener
  // on the same path.
  PtyLine second(server.path());
  second.Send(Line("@01F200"));
  EXPECT_EQ(second.ReadLine(), Line("@01O"));
  server.Stop();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.ReadLine(3s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // a hang-up, not the timeout
}

}  // namespace
