#pragma once

// One command of the host API, ready for the wire: its frame and comment from the encoders'
// own builders, the shape its reply takes and the check that turns a reply line into an Outcome,
// both from the reply core, which ClsData's decoders are made of too. No ClsData is kept per
// command. Building validates first, so a usage error never reaches the wire.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "tessaran/controller/controller.h"
#include "tessaran/controller/internal/reused_memory.h"
#include "tessaran/protocol/cls_data.h"
#include "tessaran/protocol/internal/command_frame.h"
#include "tessaran/protocol/internal/reply_check.h"
#include "tessaran/protocol/internal/reply_core.h"

namespace Tessaran::controller_internal {

using reply::Mismatch;
using ReplyForm = reply::Shape;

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
  // The command for `request`, or the usage error that keeps it off the wire. `memory`: a
  // controller's block for it, when free.
  static std::error_code Build(const ControllerOptions& options, const Request& request,
                               std::shared_ptr<const PreparedCommand>& out,
                               const std::shared_ptr<CommandMemory>& memory = nullptr);

  [[nodiscard]] const std::string& frame() const { return frame_; }
  [[nodiscard]] const std::string& comment() const { return comment_; }
  [[nodiscard]] const ReplyForm& form() const { return form_; }
  // Per write: a CallScope's, or 0 for the link's own.
  [[nodiscard]] std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }
  [[nodiscard]] ClsData::ModeType mode() const { return static_cast<ClsData::ModeType>(mode_); }

  // Fills the reply fields of `out` (reply, comment, decision, accepted, error) from `line`.
  void Check(std::string_view line, Outcome& out) const;
  // The value a PFBR query's reply carries (after Check accepted it), read by the reply core.
  [[nodiscard]] std::optional<int> QueryValue(std::string_view line) const;

  // What goes before this command when a reply still owed could be read as its own.
  struct Fencing {
    // A query without side effects for the same controller whose replies can be taken for
    // neither this command's nor any of `owed`: a status query of another channel, or on PFBR
    // the version or status-word query, whose acceptance at least is distinct (PFBR refusals
    // all look alike). Null for a series without any query: nothing to fence with.
    std::shared_ptr<const PreparedCommand> fence;
    // No candidate is safe (PFBR owing replies of both its fence forms, or a status query of
    // every channel owed): the command waits until the owed replies' time is over instead.
    bool lapse = false;
  };
  // A fence that went unanswered with no command written since is repeated as it was (one of
  // `fences`) where it can be: a late answer to it then ends the new one as well.
  [[nodiscard]] Fencing Fence(std::span<const ReplyForm> owed,
                              std::span<const ReplyForm> fences) const;

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit PreparedCommand(Key /*only Build makes one*/) {}

 private:
  static std::error_code Build(const frame::Framing& framing, const Request& request,
                               std::shared_ptr<const PreparedCommand>& out,
                               const std::shared_ptr<CommandMemory>& memory = nullptr);
  void CheckClassic(std::string_view line, Outcome& out) const;
  void CheckNetwork(std::string_view line, Outcome& out) const;
  // The PFBR query this command is, or null.
  [[nodiscard]] const reply::QueryRule* Query() const;

  frame::Framing framing_;
  Request::Kind kind_ = Request::Kind::Command;
  int32_t mode_ = ClsData::ModeDimmer;
  int32_t channel_ = ClsData::Ch1;
  int32_t networkSetting_ = ClsData::IpAddress;
  std::string frame_;
  std::string comment_;
  ReplyForm form_;
  std::chrono::milliseconds replyTimeout_{0};
};

// Typed read-back from an accepted reply line (without CR LF).
std::optional<ChannelStatus> ParseChannelStatus(std::string_view line);
OverCurrent ParseOverCurrent(std::string_view line);

}  // namespace Tessaran::controller_internal
