#pragma once

// The controller simulator as a TCP server.
//
// One thread serves every connection through poll(): it accepts, reads, answers and writes
// without blocking, sleeps in poll until a socket is ready, a timed reply is due or Stop is
// called (an eventfd), and never spins. All connections share one controller state, as the
// connections of a real controller do; each has its own line buffer and command count.
//
// Faults are read at the moment a command arrives, so SetFaults takes effect from the next
// command on. Leftover clients cannot lock others out: a connection idle for longer than
// idleTimeout is closed, and when every place is taken the longest-idle one makes room, unless
// it sent a command within the last 5 seconds: a host in use keeps its place. Memory
// stays bounded: a line buffer of kMaxLine bytes, and a connection whose unsent output exceeds
// kMaxQueued is not read until it drains.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "simulator/bus.h"
#include "simulator/controller.h"

namespace Tessaran::Simulator {

inline constexpr std::size_t kMaxQueued = 64 * 1024;

enum class Garbage { None, Before, Instead };

struct Faults {
  std::chrono::milliseconds replyDelay{0};  // every reply is held back this long
  // No reply to the Nth, 2Nth, ... command the simulator receives, counted across all
  // connections (a host that connects per command still meets it); 0: off.
  unsigned dropEvery = 0;
  unsigned splitPieces = 0;                 // replies written in this many pieces; 0 or 1: whole
  std::chrono::milliseconds splitPause{0};  // pause between two pieces
  // The connection is closed when its Nth command arrives: that command and any after it are
  // neither carried out nor answered, replies owed to earlier ones are still written; 0: off.
  unsigned closeAfter = 0;
  Garbage garbage = Garbage::None;
  std::string garbageBytes = "\xFF\xFE#garbage#";  // sent as given; add CR LF to end a line
};

// Why the faults cannot be used (a negative duration), or nothing when they can.
std::optional<std::string> CheckFaults(const Faults& faults);

// The active faults in words, "delay 100 ms, no reply to every 3rd command"; empty for none.
// `serialLine`: closeAfter hangs a line up rather than closing a connection.
std::string DescribeFaults(const Faults& faults, bool serialLine = false);

struct Options {
  std::string address = "127.0.0.1";  // numeric address or a name; port 0 picks a free port
  uint16_t port = 40001;
  ControllerConfig controller;
  std::vector<int> ids;  // several controllers on one bus (see Bus); empty: one controller
  Faults faults;
  // When this many are open, a new connection closes the longest-idle one that is owed nothing
  // and sent no command within 5 s (or is itself closed at once when there is none).
  std::size_t maxConnections = 64;
  // A connection that has sent no complete command and is owed nothing for this long is
  // closed; 0: never.
  std::chrono::milliseconds idleTimeout{30000};
  // Called on the server thread with one line per event (connection, command, reply), with
  // CR, LF and other unprintable bytes escaped; empty: no log.
  std::function<void(std::string_view)> log;
};

struct Counters {
  uint64_t connectionsAccepted = 0;
  uint64_t connectionsOpen = 0;
  uint64_t connectionsIdleClosed = 0;  // closed for idling or to make room for a new one
  uint64_t commandsReceived = 0;       // commands taken from the streams, silent ones included
  uint64_t repliesSent = 0;            // replies whose last byte has been written
  uint64_t repliesDropped = 0;         // replies withheld by dropEvery
  uint64_t garbageSent = 0;            // garbage writes completed
};

class Server {
 public:
  // Binds, listens and starts serving. Throws std::invalid_argument for a bad configuration,
  // fault set or address, and std::system_error when the socket cannot be set up.
  explicit Server(Options options);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& address() const { return address_; }  // as bound, numeric
  uint16_t port() const { return port_; }
  // "127.0.0.1:40001" or "[::1]:40001".
  std::string endpoint() const;

  // Closes every connection and ends the thread; later calls do nothing.
  void Stop();

  void SetFaults(Faults faults);  // throws std::invalid_argument like the constructor
  Faults faults() const;
  void SetConfig(const ControllerConfig& config);  // keeps the state; throws like Configure
  ControllerConfig config() const;
  ControllerState state() const;
  ControllerState state(int id) const;  // of one controller of a bus; throws std::out_of_range

  Counters counters() const;
  // Waits until `done` holds for the counters or the timeout passes; returns whether it held.
  bool WaitFor(const std::function<bool(const Counters&)>& done,
               std::chrono::milliseconds timeout) const;

 private:
  class Loop;

  void Count(const std::function<void(Counters&)>& change);

  std::string address_;
  uint16_t port_ = 0;

  mutable std::mutex controllerMutex_;
  Bus controller_;
  mutable std::mutex faultsMutex_;
  Faults faults_;
  mutable std::mutex countersMutex_;
  mutable std::condition_variable countersChanged_;
  Counters counters_;

  std::mutex stopMutex_;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

// Serves until SIGINT or SIGTERM arrives, for a command-line front end. Blocks both signals in
// the calling thread (and so in the server thread it starts) and waits for them with sigwait,
// so call it before starting other threads or block the two signals there too. Prints a
// banner with the endpoint to `out`; on a start failure prints one line to `err` and returns 2,
// else returns 0 after the signal.
int RunUntilSignal(Options options, std::ostream& out, std::ostream& err);

}  // namespace Tessaran::Simulator
