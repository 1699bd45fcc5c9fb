#pragma once

/// @file
/// Why a Controller call was not accepted: std::error_code values in the "tessaran" category.
///
/// Codes 1 to 10 are the reply-check and encoder codes of ClsData::ErrorCode with the same
/// numbers, so a code from the classic API converts with MakeErrorCode(ClsData::ErrorCode). The
/// codes from 100 on are the host API's own: the link, the controller's answer, usage errors.
/// Every code has an English message(). A default-constructed std::error_code means success.
///
/// @code
/// Tessaran::Outcome out = controller.SetLevel(1, 100);
/// if (out.error == Tessaran::Errc::Timeout) { ... }
/// std::puts(out.error.message().c_str());
/// @endcode

#include <system_error>

#include "tessaran/export.h"
#include "tessaran/protocol/cls_data.h"

namespace Tessaran {

/// Why a Controller call was not accepted, as a std::error_code in ErrorCategory() ("tessaran"),
/// each with an English message(). A default-constructed std::error_code means success.
enum class Errc : int {
  // The classic codes, same numbers as ClsData::ErrorCode.
  InvalidChDimmer = ClsData::InvalidChDimmer,            ///< ClsData::InvalidChDimmer
  InvalidChFlash = ClsData::InvalidChFlash,              ///< ClsData::InvalidChFlash
  InvalidChCheckStatus = ClsData::InvalidChCheckStatus,  ///< ClsData::InvalidChCheckStatus
  InvalidRcvLength = ClsData::InvalidRcvLength,      ///< the reply's length fits none of its forms
  InvalidRcvCommand = ClsData::InvalidRcvCommand,    ///< ClsData::InvalidRcvCommand
  InvalidRcvChecksum = ClsData::InvalidRcvChecksum,  ///< the reply's checksum does not match
  InvalidRcvOutRange = ClsData::InvalidRcvOutRange,  ///< the reply names all channels ("FF")
  Timeout = ClsData::Timeout,                        ///< no reply after every write of the command
  NoData = ClsData::NoData,                          ///< ClsData::NoData
  InvalidSndCommand = ClsData::InvalidSndCommand,    ///< ClsData::InvalidSndCommand

  // The controller's answer.
  ControllerRefused = 100,  ///< it answered "N": the command was not carried out
  NotAccepted,              ///< its answer letter was neither "O" nor "N"

  // The link.
  ConnectionRefused = 120,  ///< nothing listens at the address and port
  HostUnreachable,          ///< no route to the host (or the network is down)
  ConnectTimeout,           ///< no connection within the connect timeout
  ClosedByController,       ///< the controller closed the connection
  ReplyWithoutLineEnd,      ///< the connection ended, or the last write's timeout passed, inside a
                            ///< reply line (Outcome::unended holds its bytes)
  ReplyTooLong,             ///< a reply line exceeded the line bound
  LinkError,                ///< any other failure of the socket
  NotConnected,             ///< no connection is open (or it is being re-established)
  Cancelled,                ///< Disconnect or the controller's destruction ended the call
  TooManyOpenFiles,         ///< the process (or the system) has no descriptor left for the link
  StoppedAnswering,         ///< the peer stopped acknowledging (keepalive or retransmission gave
                            ///< up): the controller is off, unplugged or unreachable

  // Serial lines.
  NoSuchDevice = 160,  ///< no device at the serial line's path
  DeviceBusy,          ///< another process has the serial line open
  Rs485Refused,        ///< the line's driver refuses the kernel's RS-485 mode
  LineHungUp,          ///< the serial line hung up: its device went away
  BusMismatch,         ///< a controller that cannot share the bus (another engine, PFBR, its ID)

  // Usage errors, found before anything is sent.
  InvalidChannel = 140,  ///< a channel outside 1 to 8, or beyond the series' channels
  InvalidLevel,          ///< a level outside the series' range
  InvalidLightMode,      ///< a light mode outside Always to _40ms
  Unsupported,           ///< the series has no such command
  InvalidOptions,        ///< an option is out of range; Outcome::problem names it and why
  InvalidAddress,        ///< a network setting that is not four dotted numbers 0 to 255
  WouldDeadlock,         ///< a blocking call made on the engine's own thread
  InvalidPort,           ///< a network setting's port outside 1 to 65535
};

/// The "tessaran" error category of every Errc.
TESSARAN_API const std::error_category& ErrorCategory() noexcept;

/// `code` in ErrorCategory(); lets an Errc compare with and convert to a std::error_code.
TESSARAN_API std::error_code make_error_code(
    Errc code) noexcept;  // NOLINT(readability-identifier-naming)

/// The Errc of a classic result code, same number; NoError gives the empty (success) code.
TESSARAN_API std::error_code MakeErrorCode(ClsData::ErrorCode code) noexcept;

}  // namespace Tessaran

// Lets an Errc stand where a std::error_code is expected (outside the reference).
/// @cond
template <>
struct std::is_error_code_enum<Tessaran::Errc> : std::true_type {};
/// @endcond
