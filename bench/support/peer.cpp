/*
 * Divides the allowed CPUs between this process and a child, starts the child with its standard
 * streams on pipes, and learns its TCP port from the first line it prints. The division is
 * computed once, on first use; PinClient narrows the very mask that AllowedCpus reads, so it takes
 * the split before it pins. DimmerPeer starts a single Peer with the reply DimmerReply got from a
 * simulator, and PeerPort skips that start when the environment names a port.
 */
#include "support/peer.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/figure.h"

extern char** environ;

namespace tessaran_bench {
namespace {

struct Split {
  std::vector<int> client;
  int peer = -1;
};

Split& Cpus() {
  static Split split = [] {
    Split s;
    const std::vector<int> all = AllowedCpus();
    // With CPUs 0 to 7 allowed, the peer gets 7 and the client 5 and 6; with only 0 and 1, the
    // peer gets 1 and the client 0. A single CPU goes to the client and leaves peer at -1.
    if (all.size() >= 3) {
      s.peer = all.back();
      s.client = {all[all.size() - 3], all[all.size() - 2]};
    } else if (all.size() == 2) {
      s.peer = all[1];
      s.client = {all[0]};
    } else {
      s.client = all;
    }
    return s;
  }();
  return split;
}

}  // namespace

std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

int PinClient() {
  static const bool pinned = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : Cpus().client) CPU_SET(cpu, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
  }();
  return pinned ? Cpus().peer : -1;
}

std::vector<int> ClientCpus() {
  return Cpus().client;
}

Peer::Peer(const std::string& reply) {
  const int cpu = PinClient();
  int in[2];
  int out[2];
  // Close-on-exec leaves the child only the copies that dup2 makes. If it also inherited the
  // writing end of its own input, closing control_ would not bring it an end of file.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The peer may run on any CPU until it pins itself to its own.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  const std::string cpuText = std::to_string(cpu);
  std::string path = TESSARAN_BENCH_PEER;
  std::vector<char*> argv{path.data(), const_cast<char*>(reply.c_str())};
  if (cpu >= 0) argv.push_back(const_cast<char*>(cpuText.c_str()));
  argv.push_back(nullptr);
  const int spawned =
      ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  control_ = Fd(in[1]);
  Fd fromPeer(out[0]);
  if (spawned != 0) throw std::runtime_error("the peer did not start");
  char line[16] = {};
  std::size_t got = 0;
  // Stops one short of the array, so the zero after the last digit stays for atoi. An empty line
  // gives port 0, which is refused below.
  while (got < sizeof line - 1) {
    const ssize_t n = ::read(fromPeer.get(), line + got, 1);
    if (n <= 0 || line[got] == '\n') break;
    ++got;
  }
  port_ = static_cast<std::uint16_t>(std::atoi(line));
  if (port_ == 0) throw std::runtime_error("the peer gave no port");
}

Peer::~Peer() {
  // Closing the input is what ends the peer, so it has to come before the wait, which would
  // otherwise block.
  control_ = Fd();
  int status = 0;
  while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

const std::string& DimmerReply() {
  static const std::string reply = [] {
    Tessaran::Simulator::Server simulator(SimulatorOptions());
    std::string line = BlockingClient(simulator.port()).Exchange(DimmerFrame());
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
  }();
  return reply;
}

Peer& DimmerPeer() {
  static Peer peer(DimmerReply());
  return peer;
}

std::uint16_t PeerPort() {
  static const std::uint16_t port = [] {
    const char* given = std::getenv("TESSARAN_BENCH_PEER_PORT");
    return given != nullptr ? static_cast<std::uint16_t>(std::atoi(given)) : DimmerPeer().port();
  }();
  return port;
}

}  // namespace tessaran_bench
