// The command's batch beside a host: 1,000 set commands to one simulated controller from
// `tessaran run` (a process started, the file read, one connection, a line printed per
// outcome) and the same 1,000 exchanges through one Controller in a C++ loop (connected
// afresh too). The batch must use one connection: the simulator counts them.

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

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace tessaran_bench {
namespace {

constexpr int kCommands = 1000;

int Level(int i) {
  return i % 256;
}
int Channel(int i) {
  return i % 8 + 1;
}

std::string BatchFile() {
  std::string path = "/tmp/tessaran-cli-bench-" + std::to_string(::getpid()) + ".txt";
  std::ofstream out(path);
  for (int i = 0; i < kCommands; ++i) out << "set " << Level(i) << " -c " << Channel(i) << '\n';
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
  for (int i = 0; i < kCommands; ++i) ok = c.SetLevel(Channel(i), Level(i)).accepted && ok;
  return ok;
}

void CliBatch(benchmark::State& state) {
  Tessaran::Simulator::Server server(SimulatorOptions());
  const std::string file = BatchFile();
  const auto batch = [&] {
    const auto before = server.counters();
    if (!RunBatch(file, server.port())) return false;
    const auto after = server.counters();
    return after.connectionsAccepted == before.connectionsAccepted + 1 &&
           after.commandsReceived == before.commandsReceived + kCommands;
  };
  Paired(state, "ns per batch of 1,000 set commands on one connection (median)", batch,
         [&] { ControllerLoop(server.port()); });
  std::remove(file.c_str());
}
[[maybe_unused]] const bool kRegistered = [] {
  benchmark::RegisterBenchmark("command: tessaran run of 1,000 set commands", CliBatch)
      ->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
