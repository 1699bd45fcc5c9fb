#pragma once

/// @file
/// What every Controller call hands back: the outcome of one command, and typed read-back.
///
/// An Outcome says whether the controller accepted the command and, when it did not, why (a
/// Tessaran::Errc code; see error.h). It also carries what went over the wire and what the
/// library's reply check said about it, so a host can log a command fully from its outcome.
///
/// @code
/// Tessaran::Result<Tessaran::ChannelStatus> s = controller.Status(3);
/// if (s) std::printf("level %d\n", s.value->level);
/// else std::printf("%s\n", s.outcome.error.message().c_str());
/// @endcode

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "tessaran/protocol/cls_data.h"

namespace Tessaran {

/// The outcome of one command: whether the controller accepted it, why not, and what went
/// over the wire with the library's reading of it (so a host can log a command from it alone).
struct [[nodiscard]] Outcome {
  bool accepted = false;  ///< the controller answered "O" to this command
  std::error_code error;  ///< empty when accepted
  std::string frame;      ///< the command as written, CR LF included; empty when nothing was sent
  std::string commandComment;  ///< the encoder's Korean comment on the command
  std::string reply;           ///< the reply line taken as this command's answer, without CR LF
  std::string comment;         ///< the reply check's Korean comment ("OK", "NG ...", "시간"...)
  std::string decision;  ///< the reply check's mark: "○", "×", or empty when none was checked
  std::string unended;   ///< ReplyWithoutLineEnd: the bytes that came after the last line end
  /// A usage error found before anything was sent (Errc::InvalidOptions, Errc::InvalidAddress,
  /// Errc::InvalidPort, ...): which value is wrong and why, e.g. "port 70000 is outside 1 to
  /// 65535"; empty otherwise.
  std::string problem;
  int writes = 0;                        ///< how many times the frame was written
  std::chrono::microseconds elapsed{0};  ///< from the call until the outcome was known

  /// Whether the controller accepted the command.
  explicit operator bool() const noexcept { return accepted; }
};

/// An outcome with the value a query read back; `value` is present exactly when the command was
/// accepted and its reply carried a readable value.
/// @tparam T ChannelStatus, OverCurrent or int.
template <class T>
struct [[nodiscard]] Result {
  Outcome outcome;         ///< the command's outcome
  std::optional<T> value;  ///< the value read back, when the reply carried one

  /// Whether the command was accepted and a value was read.
  explicit operator bool() const noexcept { return outcome.accepted && value.has_value(); }
};

/// What a setting-status query says about one channel.
struct ChannelStatus {
  int level = 0;                                   ///< the dimmer level
  ClsData::LightType lightMode = ClsData::Always;  ///< the light mode
  bool on = false;                                 ///< whether the channel is lit
  /// Equal when all three are.
  friend bool operator==(const ChannelStatus&, const ChannelStatus&) = default;
};

/// What the over-current query says.
enum class OverCurrent {
  Normal,    ///< "00": normal ("OK 정상")
  Abnormal,  ///< "11": over-current ("OK 이상")
  Unknown    ///< any other answer
};

/// The four values that the four-line network command sets at once.
struct NetworkSettings {
  std::string ipAddress;       ///< dotted, e.g. "192.168.0.2"
  std::string subnetMask;      ///< dotted
  std::string defaultGateway;  ///< dotted
  int receivePort = 40001;     ///< the port it is to receive commands on
};

/// Completion callbacks run on the engine's thread: they must not block (a blocking Controller
/// call made there returns Errc::WouldDeadlock) and should hand long work to another thread.
template <class T>
using Completion = std::function<void(T)>;

}  // namespace Tessaran
