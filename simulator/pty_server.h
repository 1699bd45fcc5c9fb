#pragma once

// The controller simulator on a pseudo-terminal: a serial line without hardware.
//
// The server opens a pseudo-terminal pair, keeps the master and publishes the far end's device
// path (path(), e.g. "/dev/pts/7"), which a host opens as it would /dev/ttyUSB0. The far end is
// put in raw mode, and the server keeps it open itself, so that a host may open and close it
// as often as it likes without the line hanging up. Stop (and the destructor) closes both
// ends: a host that has the device open then sees it disappear, as with an unplugged adapter.
//
// One thread reads the line through poll() with an eventfd for Stop, splits it into commands
// at CR LF (LineReader), lets the bus answer (Bus: one controller or several by ID) and writes
// the replies without blocking, in order. A serial line has no connections: all commands share
// one line buffer and one output queue.
//
// Every fault of the TCP server applies, by the same rules (FaultPlan). With no connection to
// close, closeAfter hangs the line up instead, as an unplugged adapter does: the Nth command
// since the line was opened is neither carried out nor answered, both ends are closed, and a
// fresh pseudo-terminal takes their place, under a new device path. `link`, when given, is a
// symbolic link that the server makes to the device, moves to each new one and removes on Stop,
// so that a host can keep one path across hang-ups and restarts.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "simulator/bus.h"
#include "simulator/server.h"

namespace Tessaran::Simulator {

struct PtyOptions {
  ControllerConfig controller;
  std::vector<int> ids;  // several controllers on the bus; empty: one controller
  Faults faults;
  // A symbolic link to the device, kept pointing at it; empty: none. An existing symbolic link
  // there is replaced; anything else there is refused.
  std::string link;
  // Called on the server thread with one line per command and reply, bytes escaped.
  std::function<void(std::string_view)> log;
};

struct PtyCounters {
  uint64_t commandsReceived = 0;
  uint64_t repliesSent = 0;     // replies whose last byte has been written
  uint64_t unanswered = 0;      // commands for IDs the bus lacks, and other silent ones
  uint64_t repliesDropped = 0;  // withheld by dropEvery
  uint64_t hangUps = 0;         // by closeAfter
};

class PtyServer {
 public:
  // Throws std::invalid_argument for a bad configuration, fault set or link, and
  // std::system_error when the pseudo-terminal cannot be set up.
  explicit PtyServer(const PtyOptions& options);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // The device the line is on now; a hang-up by closeAfter moves it.
  std::string path() const;

  // Ends the thread and closes both ends of the line; later calls do nothing.
  void Stop();

  ControllerState state(int id) const;  // throws std::out_of_range for an ID the bus lacks
  PtyCounters counters() const;
  bool WaitFor(const std::function<bool(const PtyCounters&)>& done,
               std::chrono::milliseconds timeout) const;

 private:
  class Loop;
  friend class Loop;

  void Count(const std::function<void(PtyCounters&)>& change);

  void Moved(std::string path);

  mutable std::mutex pathMutex_;
  std::string path_;
  std::string link_;
  mutable std::mutex busMutex_;
  Bus bus_;
  mutable std::mutex countersMutex_;
  mutable std::condition_variable countersChanged_;
  PtyCounters counters_;
  std::mutex stopMutex_;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

// Serves on a pseudo-terminal until SIGINT or SIGTERM, like RunUntilSignal: prints the device
// path to `out` first, so a script can read it from the first line, then a line naming the
// controller, the link and the faults.
int RunPtyUntilSignal(const PtyOptions& options, std::ostream& out, std::ostream& err);

}  // namespace Tessaran::Simulator
