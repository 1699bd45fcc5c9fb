#pragma once

/// @class Tessaran::ControllerBus
/// Several controllers on one EIA-485 bus: one link (a serial line, or one TCP connection to a
/// serial-to-Ethernet gateway in front of the bus) shared by a Controller per ID.
///
/// @code
/// Tessaran::ControllerOptions line;
/// line.serial.device = "/dev/ttyUSB0";          // or line.host / line.port of a gateway
/// auto bus = std::make_shared<Tessaran::ControllerBus>(line);
/// if (auto out = bus->Connect(); !out) return fail(out.error.message());
/// Tessaran::ControllerOptions o;
/// o.protocol = Tessaran::ClsData::ProtcolEia485;
/// o.id = 5;
/// Tessaran::Controller five(o, bus);           // its host, port and serial are not used
/// Tessaran::Outcome set = five.SetLevel(1, 100);
/// @endcode
///
/// One frame on the wire at a time: the commands of every controller on the bus take turns in
/// call order. A command whose write went unanswered for a reply timeout lets the other
/// controllers' queued commands go before its retry write, so one silent controller delays the
/// others by one replyTimeout of the bus at most; each controller's commands keep their order.
/// Each reply carries its controller's ID, and is taken only as the answer of that controller's
/// command: a late reply of one controller is discarded, never given to another.
///
/// The bus's options decide the link (host and port, or serial), the connect timeout, reconnect,
/// the reply timeout and writes per command of every command on it, and its observer sees the
/// events of all its controllers. A controller's own options decide its frames: series (PD3,
/// PSB3 or PSCC; PFBR frames carry no ID), the EIA-485 form with its ID, which must be unique on
/// the bus, checksum. A controller that cannot join reports Errc::BusMismatch on every call.
///
/// Connect on a controller of the bus opens the bus; Disconnect on one ends nothing but that
/// controller's wish (the others keep the line); the bus's own Disconnect closes the line, and
/// every command still queued or in flight ends with Errc::Cancelled. Destroying a controller
/// ends its own commands (Cancelled) and leaves the others alone. Controllers keep their bus
/// alive; the last one gone (with the host's handle) closes it.

#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "tessaran/controller/controller.h"
#include "tessaran/export.h"

namespace Tessaran {

namespace controller_internal {
class LinkSession;
class Access;
}  // namespace controller_internal

class TESSARAN_API ControllerBus {
 public:
  /// A bus on the link of `link` (host and port, or serial), on `engine` or the shared one.
  explicit ControllerBus(ControllerOptions link, std::shared_ptr<ControllerEngine> engine = {});
  /// Closes the line once the last controller on it has gone.
  ~ControllerBus();
  ControllerBus(const ControllerBus&) = delete;             ///< Not copyable.
  ControllerBus& operator=(const ControllerBus&) = delete;  ///< Not copyable.

  /// The options of the link.
  [[nodiscard]] const ControllerOptions& options() const noexcept;
  /// Whether the line is open now.
  [[nodiscard]] bool connected() const noexcept;

  /// Opens the line, as Controller::Connect(). @{
  Outcome Connect();
  std::future<Outcome> ConnectAsync();
  /// @}
  /// Closes the line; every command still queued or in flight ends with Errc::Cancelled. @{
  Outcome Disconnect();
  std::future<Outcome> DisconnectAsync();
  /// @}
  /// Moves the bus to another serial device, as Controller::SetDevice(); every controller on
  /// it stays. @{
  Outcome SetDevice(const std::string& device);
  std::future<Outcome> SetDeviceAsync(const std::string& device);
  /// @}

  /// The engine the bus runs on, and its controllers with it.
  [[nodiscard]] const std::shared_ptr<ControllerEngine>& engine() const noexcept { return engine_; }

 private:
  friend class controller_internal::Access;
  TESSARAN_LOCAL bool Join(int id);   // takes an ID for a controller; false when it is taken
  TESSARAN_LOCAL void Leave(int id);  // gives an ID back

  std::shared_ptr<ControllerEngine> engine_;
  std::shared_ptr<controller_internal::LinkSession> session_;
  std::mutex idsMutex_;
  std::set<int> ids_;
};

}  // namespace Tessaran
