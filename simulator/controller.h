#pragma once

// A controller of one series as a plain model: one received command in, the reply line out.
// No sockets and no clocks, so tests and fuzzers can drive it directly.
//
// How a command is read:
// - The command letters at position 3 pick a row with a fixed data width, so every command has
//   one bare length n ("@", channel field, letters, data; plus the ID field when EIA-485 is on,
//   2 characters for PD3/PSB3/PSCC and 1 for PFBR; never for the network commands "E01" to
//   "E06"). A line of length n carries no checksum, one of n + 2 ends in a checksum, which must
//   match exactly (upper-case); any other length is a bad command. The controller's own settings
//   (EIA-485, PFBR unit) fix n, so the two readings never collide.
// - Checks run in this order: transmission (only printable ASCII), start character and
//   letters, length, checksum, EIA-485 ID, channel field, data. The first failure decides.
// - A frame whose EIA-485 ID names another controller gets no reply, as on a shared bus.
//   PFBR frames always carry the ID "0"; the configured ID only fills the reply's EIA-485 pair.
// - Numbers are plain digits; a minus sign before digits is a number out of range.
//
// Replies: "@", the command's channel field (or "00" when it had none readable), "O" and data,
// or "N" and a refusal number; then the EIA-485 pair (the ID in two digits, when EIA-485 is on,
// never on network replies), the checksum when replyChecksum is on, CR LF.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tessaran/protocol/cls_data.h"

namespace Tessaran::Simulator {

inline constexpr int kChannels = 8;

struct ControllerConfig {
  ClsData::PowerType series = ClsData::PowerSeriesPD3;
  bool eia485 = false;
  int id = 0;  // EIA-485 ID, 0 to 99
  bool replyChecksum = true;
  ClsData::UnitChoice unit = ClsData::_10bit;  // PFBR dimmer resolution
  int knob = 0;                                // PFBR knob position, 0 to 1023
  int version = 100;                           // PFBR version, 0 to 999
  int status = 0;                              // PFBR status word, 0 to 9999
};

// Why a configuration cannot be used, or nothing when it can.
std::optional<std::string> CheckConfig(const ControllerConfig& config);

// One line such as "PD3, TCP/IP, reply checksum on" for logs and banners.
std::string Describe(const ControllerConfig& config);

struct ChannelState {
  int level = 0;
  int lightMode = 0;
  bool on = false;
  friend bool operator==(const ChannelState&, const ChannelState&) = default;
};

// Kept in the shaped form in which they arrive; the simulator does not apply them to itself.
struct NetworkSettings {
  std::string ipAddress = "192.168.000.002";
  std::string subnetMask = "255.255.255.000";
  std::string defaultGateway = "192.168.000.001";
  int receivePort = 40001;
  std::string returnAddress = "192.168.000.016";
  int returnPort = 30001;
  friend bool operator==(const NetworkSettings&, const NetworkSettings&) = default;
};

// PFBR has one channel and keeps it in channels[0].
struct ControllerState {
  std::array<ChannelState, kChannels> channels{};
  NetworkSettings network;
  friend bool operator==(const ControllerState&, const ControllerState&) = default;
};

class Controller {
 public:
  // Throws std::invalid_argument when CheckConfig finds fault with the configuration.
  explicit Controller(ControllerConfig config = {});

  const ControllerConfig& config() const { return config_; }
  // Takes a new configuration at run time and keeps the state; throws like the constructor.
  void Configure(const ControllerConfig& config);
  const ControllerState& state() const { return state_; }

  // One command without its final CR LF. The four-line network command ("E01", "E02", "E04",
  // "E03") comes as one text with its inner CR LF pairs. Returns the reply with CR LF, or empty
  // text when the controller stays silent (empty command, another EIA-485 ID).
  std::string Handle(std::string_view command);

  // The reply to a line that exceeded the line buffer.
  std::string HandleOverlong();

 private:
  struct Row;
  struct Outcome;
  bool Pfbr() const { return config_.series == ClsData::PowerSeriesPFBR; }
  std::string HandleLine(std::string_view line);
  std::string HandleGroup(std::string_view text);
  Outcome Execute(const Row& row, std::string_view channel, std::string_view data);
  Outcome ExecutePd3(const Row& row, std::string_view channel, std::string_view data);
  Outcome ExecutePfbr(const Row& row, std::string_view channel, std::string_view data);
  Outcome ExecuteNetwork(const Row& row, std::string_view channel, std::string_view data);
  std::string Answer(std::string_view line, const Outcome& outcome, bool network) const;
  int MaxLevel() const;

  ControllerConfig config_;
  ControllerState state_;
};

}  // namespace Tessaran::Simulator
