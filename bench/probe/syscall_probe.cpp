// Runs ROUNDS asynchronous SetLevel rounds to N controllers against the benchmarks' peer,
// through Controller (library), Controller on an engine the probe's thread runs (hostloop) or
// the plain epoll client (plain), and nothing else: bench/run
// runs it under `strace -c -f` twice, with ROUNDS and with none, so the difference is the
// system calls of the rounds alone.
//
//   tessaran_bench_syscalls library|hostloop|plain N ROUNDS   (the peer's port in
//   TESSARAN_BENCH_PEER_PORT) tessaran_bench_syscalls reply                    (prints the line the
//   peer is to answer)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/rounds.h"

namespace {

template <class Round>
int Run(Round& round, int rounds) {
  if (!round()) return 1;  // warm, in both runs
  for (int i = 0; i < rounds; ++i) {
    if (!round()) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "reply") {
    std::printf("%s\n", tessaran_bench::DimmerReply().c_str());
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s library|hostloop|plain N ROUNDS\n", argv[0]);
    return 64;
  }
  const std::string mode = argv[1];
  const auto n = static_cast<std::size_t>(std::atoi(argv[2]));
  const int rounds = std::atoi(argv[3]);
  tessaran_bench::PinClient();
  if (mode == "library") {
    tessaran_bench::LibraryRound round(n);
    return Run(round, rounds);
  }
  if (mode == "hostloop") {
    tessaran_bench::HostLoopRound round(n);
    return Run(round, rounds);
  }
  tessaran_bench::EpollRound round(n);
  return Run(round, rounds);
}
