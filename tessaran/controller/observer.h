#pragma once

/// @file
/// Structured events of one Controller, for a host that logs per controller.
///
/// The library never prints and shows no message box. A host that wants to see what a
/// controller does gives it an observer (ControllerOptions::observer); OnEvent then runs on the
/// engine's thread for every event below (or on the calling thread of a blocking command that
/// found the connection idle, see controller.h), one event at a time, never under a lock of the
/// library, and must not block.
/// A Controller never calls its observer after its destructor has returned.

#include <chrono>
#include <string_view>
#include <system_error>

#include "tessaran/export.h"

namespace Tessaran {

/// What happened, in a ControllerEvent.
enum class ControllerEventKind {
  Connected,     ///< the connection is open
  Written,       ///< a command's first write
  Retried,       ///< a further write of the same command after a reply timeout
  Reply,         ///< a reply line taken as the answer of the command in flight
  Discarded,     ///< input thrown away (see DiscardReason)
  Reconnecting,  ///< the connection was lost; the next attempt follows after `delay`
  Failed,        ///< a connect attempt or the connection failed; `error` says why
  Disconnected,  ///< closed by Disconnect or by the destructor
};

/// Why input was thrown away, in a ControllerEvent of kind Discarded.
enum class DiscardReason {
  None,          ///< not a discard
  StaleInput,    ///< bytes already waiting before a write: they cannot answer it
  RetryReply,    ///< a further reply to a retry write of a command already answered
  WrongChannel,  ///< a reply whose channel field is not the command's
  WrongId,       ///< an EIA-485 reply carrying another controller's ID
  WrongForm,     ///< a reply of a length that the command in flight cannot get
  Overlong,      ///< a line beyond the line bound, up to its line end
  Unsolicited,   ///< a line while no command was in flight
  LateReply,     ///< a line before the answer to the query sent after an unanswered command
};

/// One event of a controller, for its observer.
struct ControllerEvent {
  ControllerEventKind kind = ControllerEventKind::Connected;  ///< what happened
  std::string_view text;  ///< the frame, reply line or discarded bytes; valid during OnEvent only
  std::error_code error;  ///< Failed and Reconnecting: the cause
  int write = 0;          ///< Written and Retried: the number of this write (1, 2, ...)
  DiscardReason discard = DiscardReason::None;  ///< Discarded: why
  std::chrono::milliseconds delay{0};           ///< Reconnecting: wait before the next attempt
  /// The controller's link as an address text ("tcp://127.0.0.1:40001", "serial:/dev/ttyUSB0";
  /// see address.h), so one observer can serve many controllers; valid during OnEvent only.
  std::string_view controller;
  /// The EIA-485 ID of the controller the event is about: on a bus, the one whose command was
  /// written, answered or discarded; -1 when the event concerns no one ID (the bus's link, or a
  /// controller without EIA-485).
  int id = -1;
};

/// Receives the events of the controllers it is given to (ControllerOptions::observer), on an
/// engine thread, never under a lock of the library; OnEvent must not block.
class TESSARAN_API ControllerObserver {
 public:
  ControllerObserver() = default;                                     ///< An observer.
  ControllerObserver(const ControllerObserver&) = delete;             ///< Not copyable.
  ControllerObserver& operator=(const ControllerObserver&) = delete;  ///< Not copyable.
  virtual ~ControllerObserver() = default;                            ///< Ends the observer.

  /// One event; `event.text` is valid only during the call.
  virtual void OnEvent(const ControllerEvent& event) = 0;
};

}  // namespace Tessaran
