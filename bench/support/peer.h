#pragma once

// The peer in a process of its own (bench/peer), and the CPUs of the machine split between it
// and the client: the peer on one CPU, the client on up to two others, so that neither's cost
// lands in the other's figures. Where the machine has too few CPUs they share.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace tessaran_bench {

// The CPUs this process may run on, in order.
std::vector<int> AllowedCpus();

// Pins this process (and every thread it starts afterwards) to the client's CPUs and returns
// the CPU left for the peer, or -1 when there is none to spare. Idempotent.
int PinClient();

// The client's CPUs, as PinClient chose them.
std::vector<int> ClientCpus();

class Peer {
 public:
  // Answers every line with `reply` (no line end). Throws std::runtime_error when it cannot
  // start.
  explicit Peer(const std::string& reply);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  Fd control_;  // its standard input: closing it ends the peer
  std::uint16_t port_ = 0;
};

// The reply the simulator gives to DimmerFrame(), asked of the simulator once.
const std::string& DimmerReply();

// One peer for the binary answering DimmerFrame() as the simulator would.
Peer& DimmerPeer();

// The port of the peer the rounds talk to: TESSARAN_BENCH_PEER_PORT when set (a peer started by
// whoever runs this binary, so that tracing the binary leaves the peer out), else DimmerPeer's.
std::uint16_t PeerPort();

}  // namespace tessaran_bench
