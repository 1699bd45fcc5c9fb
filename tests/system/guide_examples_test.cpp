// The first host of docs/getting_started.md, run against a simulated controller: it prints what
// the guide says it prints, sets the level, and exits 2 when nothing answers.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "simulator/server.h"
#include "support/run_process.h"

namespace {

namespace Sim = Tessaran::Simulator;

Sim::Options AnyPort() {
  Sim::Options options;
  options.address = "127.0.0.1";
  options.port = 0;
  return options;
}

// The text block under "<!-- output: NAME -->" in the guide.
std::string GuideOutput(const std::string& name) {
  std::ifstream in(TESSARAN_GUIDE);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::string marker = "<!-- output: " + name + " -->\n```text\n";
  const auto at = all.find(marker);
  if (at == std::string::npos) return {};
  const auto start = at + marker.size();
  return all.substr(start, all.find("```", start) - start);
}

#ifdef TESSARAN_FIRST_LEVEL
TEST(GuideExample, FirstLevelPrintsWhatTheGuideShows) {
  const std::string expected = GuideOutput("first_level");
  ASSERT_FALSE(expected.empty()) << "no output block for first_level in " << TESSARAN_GUIDE;
  Sim::Server simulator(AnyPort());
  const auto run = tessaran_test::RunProcess(TESSARAN_FIRST_LEVEL,
                                             {"127.0.0.1", std::to_string(simulator.port())});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(simulator.state().channels[0].level, 100);
}

TEST(GuideExample, FirstLevelExits2WithoutAController) {
  uint16_t port = 0;
  {
    Sim::Server gone(AnyPort());
    port = gone.port();
  }
  const auto run =
      tessaran_test::RunProcess(TESSARAN_FIRST_LEVEL, {"127.0.0.1", std::to_string(port)});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out.rfind("cannot connect: ", 0), 0U) << run.out;
}
#endif

}  // namespace
