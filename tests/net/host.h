#pragma once

// What a scenario needs from a host API: connect, run one command to its end, close. The
// classic transport and Controller each stand behind it, so every scenario runs for both.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessaran_net {

// Commands alternate between setting a channel's level and reading it back, so two
// consecutive commands never share a frame and a reply handed to the wrong one shows.
struct Command {
  enum class Kind { SetLevel, Status };
  Kind kind = Kind::SetLevel;
  int channel = 1;  // 1 to 8
  int level = 0;
};

enum class End { Accepted, Refused, Timeout, Closed, Failed };

struct Result {
  End end = End::Failed;
  std::string frame;  // as written, without CR LF; empty when nothing went out
  std::string reply;  // the line taken as the answer, without CR LF; empty when none
  int writes = 0;
  std::chrono::microseconds elapsed{0};
  int connection = 0;  // which connection of the host it went over (counted by the scenario)
  std::chrono::steady_clock::time_point started;  // when the host was given it
};

class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  virtual std::string Api() const = 0;
  // Opens the connection (for the classic transport: a new transport, as a host must).
  virtual bool Connect() = 0;
  virtual Result Run(const Command& command) = 0;
  virtual void Close() = 0;
  // After a command that lost the connection: mends it as this API asks a host to (the classic
  // host connects anew; Controller mends it itself, so this waits until it has).
  virtual void Recover() = 0;
  // How long each loss of the connection took to be mended, from the loss until it was open.
  virtual std::vector<double> ReconnectMs() const = 0;
  // With the connection idle: waits until the API notices that its peer has vanished, and
  // says how long that took (none: not noticed within `timeout`).
  virtual std::optional<std::chrono::milliseconds> WaitForLinkLoss(
      std::chrono::milliseconds timeout) = 0;
  // Whether the API promises that no reply is taken for another command's, even after a
  // command that ended without its own (the classic transport leaves a late reply waiting for
  // the next command, and so does not).
  virtual bool KeepsAttribution() const = 0;
  // How often the API has told its host that the connection was lost.
  virtual int LinkLosses() const = 0;
  // The longest wait between two attempts to connect again (zero: the API does not retry).
  virtual std::chrono::milliseconds LongestReconnectWait() const = 0;
  // The longest a command may take before its outcome is known.
  virtual std::chrono::milliseconds Bound() const = 0;
  // How soon the API promises to notice a peer that vanished, idle or with a command in flight
  // (none: it promises nothing).
  virtual std::optional<std::chrono::milliseconds> DeadPeerBound() const = 0;
};

const char* Describe(End end);

}  // namespace tessaran_net
