// The command's batch beside a host: 1,000 set commands from `tessaran run` (a process started,
// the file read and checked, one connection, a line printed per outcome) and the same 1,000
// exchanges through one Controller in a C++ loop (connected afresh too), both to the peer in a
// process of its own. Before timing, the batch runs once against the simulator, which must
// count one connection and 1,000 commands.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/figure.h"
#include "support/paired.h"
#include "support/peer.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace tessaran_bench {
namespace {

constexpr int kCommands = 1000;

// The command the peer answers: DimmerFrame(), channel 1 at level 100.
std::string BatchFile() {
  std::string path = "/tmp/tessaran-cli-bench-" + std::to_string(::getpid()) + ".txt";
  std::ofstream out(path);
  for (int i = 0; i < kCommands; ++i) out << "set 100 -c 1\n";
  return path;
}

// `tessaran run FILE --port PORT`, its output to /dev/null; true when it exited 0.
bool RunBatch(const std::string& file, std::uint16_t port) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {TESSARAN_CLI, "run", file, "--port", std::to_string(port)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, TESSARAN_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ControllerLoop(std::uint16_t port) {
  Tessaran::ControllerOptions o;
  o.host = "127.0.0.1";
  o.port = port;
  Tessaran::Controller c(o);
  if (!c.Connect()) return false;
  bool ok = true;
  for (int i = 0; i < kCommands; ++i) ok = c.SetLevel(1, 100).accepted && ok;
  return ok;
}

bool OneConnection(const std::string& file) {
  Tessaran::Simulator::Server server(SimulatorOptions());
  if (!RunBatch(file, server.port())) return false;
  const auto counted = server.counters();
  return counted.connectionsAccepted == 1 && counted.commandsReceived == kCommands;
}

void CliBatch(benchmark::State& state) {
  PinClient();
  const std::string file = BatchFile();
  if (!OneConnection(file)) {
    std::remove(file.c_str());
    return state.SkipWithError("the batch did not go out on one connection");
  }
  const std::uint16_t port = PeerPort();
  Paired(
      state, "ns per batch of 1,000 set commands on one connection (median)",
      [&] { return RunBatch(file, port); }, [&] { ControllerLoop(port); });
  std::remove(file.c_str());
}
[[maybe_unused]] const bool kRegistered = [] {
  benchmark::RegisterBenchmark("command: tessaran run of 1,000 set commands", CliBatch)
      ->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
