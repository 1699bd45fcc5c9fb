// `tessaran serve` as a program: it reads the station file, takes a new one on SIGHUP (and keeps
// the running one when the new one is bad), and stops on SIGTERM.
#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mqtt_broker.h"
#include "simulator/server.h"
#include "station_fixture.h"
#include "support/background_process.h"

namespace {

using tessaran_test::Eventually;
namespace sim = Tessaran::Simulator;

// Runs the real command-line program against two in-process simulators and observes it through its
// HTTP interface. Write replaces the station file, a signal tells the process, and Listed shows
// which controllers it now serves. The port is picked once and written into each version of the
// file, so Listed still finds the program after a reload.
class ServeCommand : public ::testing::Test {
 protected:
  ServeCommand() {
    for (auto& s : sims_) {
      sim::Options o;
      o.port = 0;
      s = std::make_unique<sim::Server>(o);
    }
    port_ = tessaran_test::FreePort();
  }
  ~ServeCommand() override { std::filesystem::remove_all(dir_); }

  void Write(int controllers, const std::string& extra = "") {
    std::ofstream out(file_);
    out << "name = \"serve\"\n[gateway]\nlisten = \"127.0.0.1:" << port_ << "\"\ntoken = \"x\"\n";
    for (int i = 0; i < controllers; ++i) {
      out << "[controllers.c" << i
          << "]\naddress = \"tcp://127.0.0.1:" << sims_.at(static_cast<std::size_t>(i))->port()
          << "\"\n";
    }
    out << extra;
  }
  // No answer and a status other than 200 both give nullopt, so waiting for a list also waits for
  // the program to come up.
  std::optional<std::vector<std::string>> Listed() {
    httplib::Client c("127.0.0.1", port_);
    auto res = c.Get("/api/controllers");
    if (!res || res->status != 200) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& controller : nlohmann::json::parse(res->body))
      names.push_back(controller["name"]);
    return names;
  }

  std::array<std::unique_ptr<sim::Server>, 2> sims_;
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("tessaran-serve-" + std::to_string(getpid()));
  // The comma expression creates the folder before the path is formed. dir_ must stay declared
  // above file_, since members are initialised in that order.
  std::filesystem::path file_ = (std::filesystem::create_directories(dir_), dir_ / "station.toml");
  int port_ = 0;
};

TEST_F(ServeCommand, ReloadsOnSighupKeepsARunningStationOverABadFileAndStopsOnSigterm) {
  Write(1);
  tessaran_test::BackgroundProcess serve(TESSARAN_CLI,
                                         {"serve", "--station", file_.string(), "--poll", "0"});
  using Names = std::vector<std::string>;
  ASSERT_TRUE(Eventually([&] { return Listed() == Names{"c0"}; }, std::chrono::seconds(20)));
  Write(2);
  kill(serve.pid(), SIGHUP);
  EXPECT_TRUE(Eventually([&] { return Listed() == Names{"c0", "c1"}; }, std::chrono::seconds(20)));
  // Only c0 stands beside the broken entry, so a file taken in part would show as a changed list.
  Write(1, "[controllers.broken]\nseries = \"pd9\"\n");
  kill(serve.pid(), SIGHUP);
  // No change is expected, so there is no condition to poll for.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Listed(), (Names{"c0", "c1"}));
  kill(serve.pid(), SIGTERM);
  EXPECT_TRUE(Eventually([&] { return !Listed().has_value(); }, std::chrono::seconds(20)));
}

}  // namespace
