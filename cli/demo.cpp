/*
 * Plays a fixed show against simulators started in this process: first a ManagementMain session,
 * then groups of ordinary command lines, then the serial bus. Each group gets a fresh simulator
 * that lives until the group ends, so its steps see the state left by earlier steps of the same
 * group. A failed session or bus part ends the demo with kNoAnswer.
 */
#include "demo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "demo_bus.h"
#include "exchange.h"
#include "run_command.h"
#include "simulate.h"
#include "simulator/server.h"

namespace Tessaran::Cli {
namespace {

using std::chrono::milliseconds;

void Heading(const std::string& text) {
  std::cout << "\n== " << text << " ==\n";
}

// Address and port are set last, so they hold whatever the options say. Port 0 lets the system
// pick a free port, which callers then read from the running server.
Simulator::Server StartSimulator(const Options& options) {
  Simulator::Options sim = SimulatorOptions(options);
  sim.address = "127.0.0.1";
  sim.port = 0;
  return Simulator::Server(std::move(sim));
}

// The session's road: connect, one level per channel, each reply checked on the receive
// thread while this thread runs the loop that drives the retry timer.
int SessionPart() {
  Heading("session: ManagementMain against a PD3 simulator");
  Simulator::Server server = StartSimulator(Options{});
  std::cout << "simulator at " << server.endpoint() << '\n';
  std::atomic<int> echoes{0};
  SetConsoleWriter([&](const std::string& text) {
    std::cout << "  console: " << Visible(text) << '\n';
    ++echoes;
  });
  ManagementMain session;
  if (!session.Connect("127.0.0.1", server.port())) return kNoAnswer;
  for (int32_t ch = 0; ch < ClsData::kChannels; ++ch) {
    // Read before the command is sent, or an echo that arrives at once would be missed by the
    // wait. The counter is atomic because the console writer can run on the receive thread.
    const int before = echoes;
    // Channels count from 0 here, so channel 0 gets level 30, channel 1 gets 60, and so on.
    if (!session.SetValue(ch, 30 * (ch + 1))) return kNoAnswer;
    // The command's echo and the reply's echo.
    MessageLoop::RunUntil([&] { return echoes >= before + 2; }, milliseconds(5000));
  }
  session.DisConnect();
  SetConsoleWriter(nullptr);
  const Simulator::ControllerState state = server.state();
  std::cout << "simulator now holds levels:";
  for (const auto& channel : state.channels) std::cout << ' ' << channel.level;
  std::cout << '\n';
  return kAccepted;
}

struct Step {
  std::string title;
  std::vector<std::string> args;
};

// Runs each step through the same parser and RunController as a real command line. The port is
// added after the command has been printed, so the shown text leaves it out. The result is the
// highest exit status of the steps.
int Drive(const Options& serverOptions, const std::string& title, const std::vector<Step>& steps) {
  Heading(title);
  Simulator::Server server = StartSimulator(serverOptions);
  std::cout << "simulator at " << server.endpoint() << '\n';
  int worst = kAccepted;
  for (const Step& step : steps) {
    std::cout << "\n$ tessaran";
    for (const std::string& a : step.args) std::cout << ' ' << a;
    std::cout << "   # " << step.title << '\n';
    std::vector<std::string> argv = step.args;
    argv.emplace_back("--port");
    argv.push_back(std::to_string(server.port()));
    const int status = RunController(ParseCommandLine(argv));
    std::cout << "exit status " << status << '\n';
    worst = std::max(worst, status);
  }
  return worst;
}

}  // namespace

int RunDemo(const Invocation& inv) {
  if (!inv.args.empty()) throw UsageError("demo takes no arguments");
  if (SessionPart() != kAccepted) return kNoAnswer;

  // The statuses of these groups do not decide the demo's own status, as a refusal and a silent
  // controller are part of what it shows.
  Drive(Options{}, "commands: PD3",
        {{"dimmer", {"set", "200", "--channel", "3"}},
         {"light mode", {"light", "5", "--channel", "2"}},
         {"power", {"power", "off", "--channel", "all"}},
         {"settings of a channel", {"status", "--channel", "3"}},
         {"over-current", {"overcurrent"}},
         {"initialise", {"init"}},
         {"a frame of another series, which the controller refuses",
          {"set", "100", "--series", "pfbr"}},
         {"network settings", {"netset", "ip", "192.168.0.50"}}});

  // The simulator's options and the steps' own options are set separately, so the series has to be
  // given on both sides to match. The same goes for the EIA-485 mode and ID below.
  Options pfbr;
  pfbr.series = ClsData::PowerSeriesPFBR;
  Drive(pfbr, "commands: PFBR, 10-bit",
        {{"dimmer", {"set", "1023", "--series", "pfbr"}},
         {"version", {"query", "version", "--series", "pfbr"}},
         {"knob", {"query", "knob", "--series", "pfbr"}}});

  Options bus;
  bus.eia485 = true;
  bus.id = 5;
  Drive(bus, "commands: EIA-485, controller ID 5, no checksum",
        {{"dimmer", {"set", "128", "--eia485", "--id", "5", "--no-checksum"}}});

  Options silent;
  silent.dropEvery = 1;
  Drive(silent, "a controller that does not answer (about 3 s of retries)",
        {{"dimmer", {"set", "10"}}});
  if (BusPart() != kAccepted) return kNoAnswer;
  std::cout << "\ndemo finished\n";
  return kAccepted;
}

}  // namespace Tessaran::Cli
