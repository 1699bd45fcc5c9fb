// Controller.SetLevel called from C# under Mono, beside the C++ blocking SetLevel, both on the
// benchmarks' peer in its own process, in the same run, alternating one of each per iteration. The
// C# half runs in a child (mono SetLevelBench.exe) that times its own call and answers each request
// with the time, so the pipe between the two processes is outside both figures.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/figure.h"
#include "support/paired.h"
#include "support/peer.h"


namespace tessaran_bench {
namespace {

const char* const kRow = "dotnet: Controller.SetLevel from C# beside C++ Controller::SetLevel";

// The C# half: writes a request line, reads the time it measured.
class CsharpHost {
 public:
  explicit CsharpHost(const std::string& address) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string mono = TESSARAN_MONO;
    std::string exe = TESSARAN_DOTNET_BENCH;
    std::vector<char*> argv = {mono.data(), exe.data(), const_cast<char*>(address.c_str()),
                               nullptr};
    setenv("LD_LIBRARY_PATH", TESSARAN_NATIVE_PATH, 1);
    if (posix_spawn(&pid_, mono.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    requests_ = fdopen(in[1], "w");
    answers_ = fdopen(out[0], "r");
  }
  ~CsharpHost() {
    if (requests_ != nullptr) {
      std::fputs("q\n", requests_);
      std::fclose(requests_);
    }
    if (answers_ != nullptr) std::fclose(answers_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  CsharpHost(const CsharpHost&) = delete;
  CsharpHost& operator=(const CsharpHost&) = delete;

  // The ns of one C# SetLevel, or a negative number when it failed.
  double SetLevel() {
    if (pid_ <= 0 || requests_ == nullptr || answers_ == nullptr) return -1;
    std::fputs("go\n", requests_);
    std::fflush(requests_);
    char line[64];
    if (std::fgets(line, sizeof line, answers_) == nullptr) return -1;
    return std::strtod(line, nullptr);
  }

 private:
  pid_t pid_ = -1;
  std::FILE* requests_ = nullptr;
  std::FILE* answers_ = nullptr;
};

void CsharpSetLevel(benchmark::State& state) {
  CsharpHost csharp("tcp://127.0.0.1:" + std::to_string(PeerPort()));
  Tessaran::ControllerOptions options;
  options.port = PeerPort();
  options.checksum = true;  // the peer answers the summed frame, as the C# controller sends
  Tessaran::Controller reference(options);
  if (!reference.Connect()) return state.SkipWithError("connect failed");
  for (int i = 0; i < 200; ++i) {  // the JIT compiles the C# path first
    if (csharp.SetLevel() < 0) return state.SkipWithError("the C# SetLevel failed");
  }
  using Ns = std::chrono::duration<double, std::nano>;
  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    const double ns = csharp.SetLevel();
    if (ns < 0) return state.SkipWithError("the C# SetLevel failed");
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reference.SetLevel(1, 100).accepted);
    theirs.push_back(Ns(std::chrono::steady_clock::now() - start).count());
    ours.push_back(ns);
  }
  ReportFigure(state, Median(ours), "ns per round trip (median)");
  state.counters["reference"] = Median(theirs);
}

[[maybe_unused]] const bool kRegistered = [] {
  benchmark::RegisterBenchmark(kRow, CsharpSetLevel)->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
