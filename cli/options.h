#pragma once

// The command line of the tessaran command: one table of options, each with the commands it
// applies to, so that an option given where it plays no part is refused instead of dropped.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <tessaran/tessaran.h>

namespace Tessaran::Cli {

// A mistake in the command line: one line on standard error and exit status 64.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string host = "127.0.0.1";
  int32_t port = 40001;
  int32_t channel = ClsData::Ch1;
  int32_t series = ClsData::PowerSeriesPD3;
  bool eia485 = false;
  int32_t id = 0;
  bool checksum = true;
  int32_t unit = ClsData::_10bit;
  bool quiet = false;
  bool help = false;
  bool version = false;
  // Fault injection and connection upkeep, for the simulator only.
  int32_t delayMs = 0;
  int32_t dropEvery = 0;
  int32_t splitPieces = 0;
  int32_t splitPauseMs = 0;
  int32_t closeAfter = 0;
  std::string garbage;  // "", "before" or "instead"
  int32_t idleTimeoutS = 30;
  // Serial lines and buses.
  bool pty = false;          // simulate on a pseudo-terminal
  std::string link;          // with pty: a symbolic link kept pointing at its device
  std::vector<int32_t> ids;  // simulate a bus of these controller IDs
  SerialLineOptions line;    // --serial PATH and --baud N; a device makes it the link
  std::string to;            // an address string, in place of host, port and serial
  // Channels as -c gave them ("1", "1,3-5", "all", "ring"): `channel` holds a single number.
  std::string channels;
  // Named controllers, from the station file.
  std::string station;                   // --station FILE
  std::vector<std::string> controllers;  // --controller NAME[,NAME...]
  bool allControllers = false;
  // Output and timing of every command that talks to a controller.
  bool json = false;
  std::optional<std::chrono::milliseconds> replyTimeout;    // --timeout
  std::optional<std::chrono::milliseconds> connectTimeout;  // --connect-timeout
  std::optional<int32_t> writes;                            // --retries + 1
  // Batches and the live view.
  bool keepGoing = false;
  int32_t intervalMs = 1000;
  int32_t count = 0;  // watch: rounds, 0 until interrupted
};

// A command line split into the subcommand, its options and its plain arguments.
struct Invocation {
  std::string command;
  Options options;
  std::vector<std::string> args;
  std::set<std::string> given;  // long names of the options on the line, "--port" and so on
  bool Given(const std::string& option) const { return given.count(option) != 0; }
};

Invocation ParseCommandLine(const std::vector<std::string>& argv);

// Throws UsageError when an option was given that `command` (the subcommand that runs: for
// encode, the encoded one) does not use, or that the chosen series or link has no use for.
void CheckOptionsApply(const Invocation& inv, const std::string& command);

// The whole text as a decimal number, with an optional sign.
std::optional<int32_t> WholeNumber(const std::string& text);

// The items of a comma-separated list; throws UsageError naming `what` for an empty one.
std::vector<std::string> SplitList(const std::string& text, const std::string& what);

// Whole-text number parsing with a range, for arguments; throws UsageError naming `what`.
int32_t ParseNumber(const std::string& text, int32_t lo, int32_t hi, const std::string& what);

// The port of --port for a command that connects (1-65535) or listens (0 picks a free one).
void CheckPort(const Invocation& inv, bool listens);

// The name of the chosen series as the user types it: "pd3", "pfbr", ...
std::string SeriesName(int32_t series);

// The options as completion offers them, long and short names, with " VALUE" for those that
// take one.
std::vector<std::string> OptionNames();

// Whether the option (long or short name) takes a value.
bool OptionTakesValue(const std::string& name);

// True for the options that a command line may give once for a whole batch: `run` passes
// them on to every line.
bool IsBatchOnlyOption(const std::string& name);

// Copies the connection and frame options into a settings record.
void ApplyOptions(const Options& options, ClsData& data);

}  // namespace Tessaran::Cli
