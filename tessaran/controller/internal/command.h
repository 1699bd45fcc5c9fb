#pragma once

// One command of the host API, ready for the wire: its frame and comment as ClsData builds
// them, the form its reply can take, and the check that turns a reply line into an Outcome with
// the library's own reply checks. Building validates first, so a usage error never reaches the
// wire.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tessaran/controller/controller.h"
#include "tessaran/protocol/cls_data.h"

namespace Tessaran::controller_internal {

enum class Mismatch { None, Length, Channel, Id };

// What can be told about a reply without checking it: the line lengths it may have (characters
// after CR and LF are gone), its channel field and, with EIA-485, the ID pair it carries.
struct ReplyForm {
  // An acceptance and a refusal may be as long as each other's other form (an "O" with checksum
  // beside an "N" without), so each answer letter has lengths of its own.
  std::array<std::size_t, 2> okLengths{};
  std::array<std::size_t, 2> refusalLengths{};
  std::string channel;     // empty: not known, any
  std::string id;          // empty: no ID pair
  std::size_t okData = 0;  // data characters of an accepted reply, before the ID pair

  [[nodiscard]] Mismatch Compare(std::string_view line) const;
  [[nodiscard]] bool Fits(std::string_view line) const { return Compare(line) == Mismatch::None; }
  // The ID pair that `line` carries, or nothing when it is too short or has no answer letter.
  [[nodiscard]] std::optional<std::string_view> IdPair(std::string_view line) const;
};

enum class Query { None, Knob, CommandValue, Version, StatusWord };

// What is sent: a classic command setting, one network value, or the four-line network form.
struct Request {
  enum class Kind { Command, NetworkValue, Network };
  Kind kind = Kind::Command;
  ClsData::CmdSetting setting;  // Kind::Command, channel 0 to 8 as ClsData counts
  ClsData::CommunicationSettingType which = ClsData::IpAddress;  // Kind::NetworkValue
  std::string value;                                             // Kind::NetworkValue
  NetworkSettings network;                                       // Kind::Network
  std::chrono::milliseconds replyTimeout{0};  // a CallScope's; 0: the controller's
};

class PreparedCommand {
 public:
  // The command for `request`, or the usage error that keeps it off the wire.
  static std::error_code Build(const ControllerOptions& options, const Request& request,
                               std::shared_ptr<const PreparedCommand>& out);

  [[nodiscard]] const std::string& frame() const { return frame_; }
  [[nodiscard]] const std::string& comment() const { return comment_; }
  [[nodiscard]] const ReplyForm& form() const { return form_; }
  [[nodiscard]] Query query() const { return query_; }
  // Per write: the command's own, or the controller's.
  [[nodiscard]] std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }
  [[nodiscard]] ClsData::ModeType mode() const {
    return static_cast<ClsData::ModeType>(setting_.mode);
  }

  // Fills the reply fields of `out` (reply, comment, decision, accepted, error) from `line`.
  void Check(std::string_view line, Outcome& out) const;
  // The value a query reply carries (after Check accepted it), read by the library's
  // setting-status decoder.
  [[nodiscard]] std::optional<int> QueryValue(std::string_view line) const;

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit PreparedCommand(Key /*only Build makes one*/) {}

 private:
  void CheckClassic(std::string_view line, Outcome& out) const;
  void CheckNetwork(std::string_view line, Outcome& out) const;
  [[nodiscard]] std::string QueryText() const;

  ClsData data_;
  Request::Kind kind_ = Request::Kind::Command;
  ClsData::CmdSetting setting_;
  ClsData::ProtcolType protocol_ = ClsData::ProtcolTcpIp;
  Query query_ = Query::None;
  std::string frame_;
  std::string comment_;
  ReplyForm form_;
  std::chrono::milliseconds replyTimeout_{0};
};

// Typed read-back from an accepted reply line (without CR LF).
std::optional<ChannelStatus> ParseChannelStatus(std::string_view line);
OverCurrent ParseOverCurrent(std::string_view line);

}  // namespace Tessaran::controller_internal
