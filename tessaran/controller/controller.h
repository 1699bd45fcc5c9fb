#pragma once

/// @class Tessaran::Controller
/// Tessaran::Controller: one LED lighting controller, driven by a host that wants to know what
/// became of every command.
///
/// Every call returns an Outcome (outcome.h): accepted or not, why not as a std::error_code in
/// the "tessaran" category (error.h), the frame written, the reply line, the library's Korean
/// comment and decision mark, the number of writes and the time taken. Controller and network
/// failures are never thrown; a usage error (channel 9, a level outside the series' range, a
/// command the series lacks) is reported before anything is sent.
///
/// @code
/// Tessaran::ControllerOptions o;
/// o.host = "127.0.0.1";
/// o.port = 40001;
/// Tessaran::Controller c(o);
/// if (auto out = c.Connect(); !out) return fail(out.error.message());
/// Tessaran::Outcome set = c.SetLevel(1, 100);           // blocks until the reply is checked
/// auto pending = c.SetLevelAsync(2, 50);                 // std::future<Outcome>
/// c.StatusAsync(3, [](Tessaran::Result<Tessaran::ChannelStatus> r) { ... });  // callback
/// @endcode
///
/// Channels are numbered 1 to 8 as on the front panel (PFBR has channel 1 only); SetPowerAll
/// addresses every channel at once, the one command that allows it.
///
/// Order and attribution. The commands of one controller go out one at a time, in call order,
/// each waiting for its reply or its timeout; a new call never cancels the one in flight. A
/// command is written up to `writesPerCommand` times, one reply timeout apart. No reply is
/// reported as the answer to another command:
///   - input already waiting before a write is discarded (it cannot answer that write);
///   - once a reply has answered a command written w times, up to w - 1 further replies may still
///     come for its retry writes: the next replies of that command's form are discarded, and
///     this debt is forgotten one full command time (writes x reply timeout) after its last
///     write, so a controller that never sends them costs nothing;
///   - a reply whose channel field, EIA-485 ID or length the command in flight cannot get is
///     discarded, whatever the debt.
/// After a command that ended without its reply (a line too long to read, or one of its form
/// that answers neither "O" nor "N", is its reply only while no earlier reply is owed: it may
/// have been that one), or whose retry replies are still owed, the next command whose reply an
/// owed one could pass for is preceded by a query without side effects (another channel's
/// status; a PFBR's version or status word), written and answered like a command but without
/// events of its own; what comes before its answer is late. Such a command may take up to twice
/// writesPerCommand x replyTimeout, and when the query goes unanswered it ends with
/// Errc::Timeout unwritten (writes 0). Any other command on a connection of its own
/// (for a bus see ControllerBus) ends within writesPerCommand x replyTimeout of its first write.
/// Every discard is reported to the observer. The one case that cannot be told apart: a reply
/// that answers an earlier command only after that command has ended (all its writes timed out,
/// or its debt was forgotten), arriving while a command of the same form is in flight (same kind,
/// same channel, same ID). Two such replies are identical on the wire, and the late one is taken
/// as the answer of the command in flight. Refusals ("N" and a number) of one channel all share
/// one form, whatever the command. Where no query's answer could be told from an owed reply (a
/// PFBR's query has two forms only, and at 10 bits its knob and commanded-value queries share
/// the status word's acceptance), the command waits instead until the owed replies' time is
/// over (writesPerCommand x replyTimeout from their last write) and discards what comes
/// meanwhile as late; a reply later still can then pass for a later command's.
///
/// A command that timed out may still have been carried out. Errc::Timeout says that no reply
/// came after any of its writes, not that the controller ignored them: the frame may have
/// arrived and only the reply been lost (on a link losing 30 % of its packets, the simulator
/// carried out every command whose outcome the host saw time out). A host that must know reads
/// the state back once the link answers again: Status(channel) gives a channel's level, light
/// mode and power (PD3, PSB3, PSCC), CommandValue() the level a PFBR was set to. Setting
/// commands may simply be sent again: a level or power state written twice is the same state.
///
/// Threads. Every method may be called from any thread. Blocking methods wait for their outcome;
/// called on an engine thread (inside a completion callback or an observer) they return
/// Errc::WouldDeadlock at once instead. Async methods return at once; a future becomes ready, or
/// a callback runs, on an engine thread; callbacks must not block. Callbacks and observer events
/// never run under a lock of the library and may call any Controller method, async ones freely.
/// A blocking command that finds the connection idle (open, nothing queued or in flight) does its
/// writes and waits for its reply on the calling thread, which saves two thread switches per
/// call; the observer events of that command (written, retried, reply, discards, failed) then run
/// on the calling thread. An async command that finds the connection idle on a controller with
/// no observer writes its frame on the calling thread too, and the engine only reads its reply:
/// its outcome comes as above. A controller's observer events never run two at a time, and those
/// of one command come in the same order on either path.
///
/// Connection. Connect opens the connection (up to connectTimeout). With `reconnect` on, a lost
/// connection is opened again with a bounded back-off (reconnectDelayMin doubling up to
/// reconnectDelayMax), each attempt announced by a Reconnecting event; so is a first Connect
/// that failed: its outcome reports the failure, and the attempts go on in the background until
/// one succeeds (a station that starts before its controllers are switched on finds them when
/// they are). Commands made while it is down end at once with Errc::NotConnected.
/// Disconnect closes and stops reconnecting; commands queued or in flight end with
/// Errc::Cancelled. TCP keepalive is on by default so that a silent peer is found: such a loss
/// reads Errc::StoppedAnswering (the controller is off, unplugged or unreachable), a peer that
/// closed the connection Errc::ClosedByController.
///
/// Destruction ends every command still queued or in flight with Errc::Cancelled: every future
/// becomes ready and every callback runs before the destructor returns, none after it. (A
/// controller destroyed on an engine thread, inside a callback, or inside an observer event of a
/// blocking call, cannot wait for that thread: its cancellations then run on an engine thread
/// right after.)

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "tessaran/controller/engine.h"
#include "tessaran/controller/error.h"
#include "tessaran/controller/observer.h"
#include "tessaran/controller/outcome.h"
#include "tessaran/export.h"
#include "tessaran/protocol/cls_data.h"
#include "tessaran/transport/serial_line.h"

namespace Tessaran {

class ControllerBus;

/// TCP keepalive of a controller's connection, so that a controller that went silent is found.
///
/// With keepalive on, a silent peer is found within idle + interval × probes (or within the
/// reply timeouts of one command, replyTimeout × writesPerCommand, when those are longer)
/// whether the connection is idle or a command is in flight: the same bound caps how long sent
/// bytes may stay unacknowledged (TCP_USER_TIMEOUT), where the kernel would otherwise
/// retransmit for about 15 minutes. The connection then counts as lost and, with `reconnect`
/// on, is opened again as usual.
struct KeepaliveOptions {
  bool enabled = true;               ///< on by default
  std::chrono::seconds idle{10};     ///< quiet time before the first probe
  std::chrono::seconds interval{2};  ///< between probes
  int probes = 3;                    ///< unanswered probes before the connection counts as lost
};

/// How to reach one controller and how to talk to it. Checked by the Controller's calls: an
/// option out of range gives Errc::InvalidOptions before anything is sent, with the option and
/// why in Outcome::problem (the text OptionsProblem() gives).
struct ControllerOptions {
  std::string host = "127.0.0.1";  ///< a numeric IPv4 or IPv6 address, or "localhost"
  int port = 40001;                ///< the controller's port, 1 to 65535
  ClsData::PowerType series = ClsData::PowerSeriesPD3;    ///< the controller's series
  ClsData::ProtcolType protocol = ClsData::ProtcolTcpIp;  ///< ProtcolTcpIp or ProtcolEia485
  int id = 0;                                             ///< EIA-485 ID, 0 to 99
  bool checksum = true;                                   ///< append a checksum to every command
  ClsData::UnitChoice unit = ClsData::_10bit;             ///< PFBR dimmer resolution
  std::chrono::milliseconds connectTimeout{3000};         ///< how long Connect waits
  std::chrono::milliseconds replyTimeout{1000};           ///< per write
  int writesPerCommand = 3;                               ///< 1 to 10
  bool reconnect = true;  ///< open a lost connection again, with a back-off
  std::chrono::milliseconds reconnectDelayMin{100};   ///< first back-off, doubling after it
  std::chrono::milliseconds reconnectDelayMax{5000};  ///< longest back-off
  KeepaliveOptions keepalive;                         ///< TCP keepalive
  std::shared_ptr<ControllerObserver> observer;       ///< optional
  /// A device path in serial.device puts the controller on that serial line (serial_line.h):
  /// host, port and keepalive are then not used. See address.h for one text of either link.
  SerialLineOptions serial;
};

/// What a binding may give the commands that one thread starts while a CallScope lives: their
/// own reply timeout, a flag that withdraws a command not yet written (it then ends with
/// Errc::Cancelled, unsent), and a question that ends a blocking call's wait. The Python
/// module's `timeout=`, task cancellation and Ctrl-C use it.
struct CallSettings {
  std::chrono::milliseconds replyTimeout{0};           ///< per write; 0: the controller's own
  std::shared_ptr<const std::atomic<bool>> withdrawn;  ///< optional; true withdraws the command
  /// Optional; asked on the waiting thread whenever a signal cuts a blocking call's wait short,
  /// and at least every 50 ms of it. True ends the call at once with Errc::Cancelled: a command
  /// queued behind others goes on in the engine (withdrawn, if `withdrawn` is set meanwhile),
  /// one exchanged on the calling thread ends there, its reply discarded when it comes.
  std::function<bool()> interrupted{};
};

/// Applies `settings` to the Controller commands this thread starts until it is destroyed.
class TESSARAN_API CallScope {
 public:
  /// Applies `settings` to this thread's commands, inside any scope already there.
  explicit CallScope(CallSettings settings);
  /// Gives the thread back the scope that was there before.
  ~CallScope();
  CallScope(const CallScope&) = delete;             ///< Not copyable.
  CallScope& operator=(const CallScope&) = delete;  ///< Not copyable.
  /// The innermost scope of this thread, or null.
  static const CallSettings* Current() noexcept;

 private:
  CallSettings settings_;
  const CallSettings* previous_;
};

/// What keeps `options` from being used by a Controller, naming the option and why ("port 70000
/// is outside 1 to 65535", "unit 2 is neither ClsData::_8bit nor ClsData::_10bit"); empty when
/// they can be used. Checks the fields a Controller reads, in the order they are declared.
[[nodiscard]] TESSARAN_API std::string OptionsProblem(const ControllerOptions& options);

class TESSARAN_API Controller {
 public:
  /// A controller on ControllerEngine::Shared(), not yet connected.
  explicit Controller(ControllerOptions options);
  /// A controller on the given engine, not yet connected.
  Controller(ControllerOptions options, std::shared_ptr<ControllerEngine> engine);
  /// One of several controllers on a shared EIA-485 bus; runs on the bus's engine (bus.h).
  Controller(ControllerOptions options, std::shared_ptr<ControllerBus> bus);
  /// Ends every command still queued or in flight with Errc::Cancelled, each reported, and
  /// closes the connection; nothing of this controller runs after it has returned.
  ~Controller();
  Controller(const Controller&) = delete;             ///< Not copyable.
  Controller& operator=(const Controller&) = delete;  ///< Not copyable.
  Controller(Controller&&) = delete;                  ///< Not movable: callbacks refer to it.
  Controller& operator=(Controller&&) = delete;       ///< Not movable.

  /// The options it was made with.
  [[nodiscard]] const ControllerOptions& options() const noexcept;
  /// Whether the connection is open now.
  [[nodiscard]] bool connected() const noexcept;

  /// Opens the connection, waiting up to `connectTimeout`; accepted at once when it is
  /// already open. Fails with Errc::ConnectionRefused, Errc::HostUnreachable,
  /// Errc::ConnectTimeout or Errc::LinkError. The Async forms return at once. @{
  Outcome Connect();
  std::future<Outcome> ConnectAsync();
  void ConnectAsync(Completion<Outcome> done);
  /// @}
  /// Closes the connection and stops reconnecting; commands queued or in flight end with
  /// Errc::Cancelled. @{
  Outcome Disconnect();
  std::future<Outcome> DisconnectAsync();
  void DisconnectAsync(Completion<Outcome> done);
  /// @}
  /// Moves a controller on a serial line to another device, as when an adapter comes back, or
  /// a simulator restarts, under a new path: closes the line as Disconnect() does (commands in
  /// flight end with Errc::Cancelled), then opens `device` with the same line settings as
  /// Connect() does. The other options, the observer and the controller itself stay; on a bus
  /// the whole bus moves. Errc::InvalidOptions for an empty path or a controller on TCP. @{
  Outcome SetDevice(const std::string& device);
  std::future<Outcome> SetDeviceAsync(const std::string& device);
  void SetDeviceAsync(const std::string& device, Completion<Outcome> done);
  /// @}

  /// Sets the dimmer level of `channel` (1 to 8; PFBR: 1). Levels: PD3, PSB3, PSCC and
  /// 8-bit PFBR 0 to 255, 10-bit PFBR 0 to 1023 (else Errc::InvalidLevel, nothing sent).
  /// A refusal is Errc::ControllerRefused with the comment "NG ..." and the decision "×". @{
  Outcome SetLevel(int channel, int level);
  std::future<Outcome> SetLevelAsync(int channel, int level);
  void SetLevelAsync(int channel, int level, Completion<Outcome> done);
  /// @}

  /// Sets the light mode of `channel` (1 to 8), ClsData::Always to ClsData::_40ms.
  /// Not PFBR (Errc::Unsupported). @{
  Outcome SetLightMode(int channel, ClsData::LightType mode);  // not PFBR
  std::future<Outcome> SetLightModeAsync(int channel, ClsData::LightType mode);
  void SetLightModeAsync(int channel, ClsData::LightType mode, Completion<Outcome> done);
  /// @}

  /// Switches `channel` (1 to 8; PFBR: 1) on or off. @{
  Outcome SetPower(int channel, bool on);
  std::future<Outcome> SetPowerAsync(int channel, bool on);
  void SetPowerAsync(int channel, bool on, Completion<Outcome> done);
  /// @}

  /// Switches every channel on or off with one command (channel field "FF"). Not PFBR. @{
  Outcome SetPowerAll(bool on);  // not PFBR
  std::future<Outcome> SetPowerAllAsync(bool on);
  void SetPowerAllAsync(bool on, Completion<Outcome> done);
  /// @}

  /// Reads back the level, light mode and power state of `channel` (1 to 8) with the
  /// setting-status query. Not PFBR. @{
  Result<ChannelStatus> Status(int channel);
  std::future<Result<ChannelStatus>> StatusAsync(int channel);
  void StatusAsync(int channel, Completion<Result<ChannelStatus>> done);
  /// @}

  /// Asks for the over-current state. Not PFBR. @{
  Result<OverCurrent> CheckOverCurrent();
  std::future<Result<OverCurrent>> CheckOverCurrentAsync();
  void CheckOverCurrentAsync(Completion<Result<OverCurrent>> done);
  /// @}

  /// Initialises all channels. Not PFBR. @{
  Outcome InitAllChannels();
  std::future<Outcome> InitAllChannelsAsync();
  void InitAllChannelsAsync(Completion<Outcome> done);
  /// @}

  /// PFBR: reads the operating-knob value ("QV"). Other series: Errc::Unsupported. @{
  Result<int> KnobValue();
  std::future<Result<int>> KnobValueAsync();
  void KnobValueAsync(Completion<Result<int>> done);
  /// @}

  /// PFBR: reads the commanded setting value ("QF"). @{
  Result<int> CommandValue();
  std::future<Result<int>> CommandValueAsync();
  void CommandValueAsync(Completion<Result<int>> done);
  /// @}

  /// PFBR: reads the version ("V"). @{
  Result<int> Version();
  std::future<Result<int>> VersionAsync();
  void VersionAsync(Completion<Result<int>> done);
  /// @}

  /// PFBR: reads the status word ("QS"). @{
  Result<int> StatusWord();
  std::future<Result<int>> StatusWordAsync();
  void StatusWordAsync(Completion<Result<int>> done);
  /// @}

  /// Writes one of the controller's own network settings (commands E01 to E06): an address as
  /// four numbers 0 to 255 joined by dots ("192.168.0.2"), a port 1 to 65535 as decimal text.
  /// Anything else is refused before it is sent, with Errc::InvalidAddress or Errc::InvalidPort
  /// and the value and why in Outcome::problem (a controller that took "999.1.1.1" or port 0
  /// could not be reached again); ClsData::IpSubnetGateWay takes SetNetwork(). @{
  Outcome SetNetworkValue(ClsData::CommunicationSettingType which, const std::string& value);
  std::future<Outcome> SetNetworkValueAsync(ClsData::CommunicationSettingType which,
                                            const std::string& value);
  void SetNetworkValueAsync(ClsData::CommunicationSettingType which, const std::string& value,
                            Completion<Outcome> done);
  /// @}
  /// E01: the controller's IP address. @{
  Outcome SetIpAddress(const std::string& address);
  std::future<Outcome> SetIpAddressAsync(const std::string& address);
  void SetIpAddressAsync(const std::string& address, Completion<Outcome> done);
  /// @}
  /// E02: its subnet mask. @{
  Outcome SetSubnetMask(const std::string& mask);
  std::future<Outcome> SetSubnetMaskAsync(const std::string& mask);
  void SetSubnetMaskAsync(const std::string& mask, Completion<Outcome> done);
  /// @}
  /// E03: its default gateway. @{
  Outcome SetDefaultGateway(const std::string& gateway);
  std::future<Outcome> SetDefaultGatewayAsync(const std::string& gateway);
  void SetDefaultGatewayAsync(const std::string& gateway, Completion<Outcome> done);
  /// @}
  /// E04: the port it receives commands on. @{
  Outcome SetReceivePort(int port);
  std::future<Outcome> SetReceivePortAsync(int port);
  void SetReceivePortAsync(int port, Completion<Outcome> done);
  /// @}
  /// E05: the address it replies to. @{
  Outcome SetReturnAddress(const std::string& address);
  std::future<Outcome> SetReturnAddressAsync(const std::string& address);
  void SetReturnAddressAsync(const std::string& address, Completion<Outcome> done);
  /// @}
  /// E06: the port it replies to. @{
  Outcome SetReturnPort(int port);
  std::future<Outcome> SetReturnPortAsync(int port);
  void SetReturnPortAsync(int port, Completion<Outcome> done);
  /// @}
  /// Writes address, mask, receive port and gateway in one frame (E01, E02, E04, E03). @{
  Outcome SetNetwork(const NetworkSettings& settings);  // E01, E02, E04, E03 in one frame
  std::future<Outcome> SetNetworkAsync(const NetworkSettings& settings);
  void SetNetworkAsync(const NetworkSettings& settings, Completion<Outcome> done);
  /// @}

  /// Any command that ClsData builds, from a CmdSetting as the classic API takes it (channel
  /// 0 to 7, ClsData::ChAll for all; the dimmer, light mode and power state of that channel).
  /// The controller's series, protocol, ID, checksum and unit apply. @{
  Outcome Execute(const ClsData::CmdSetting& command);
  std::future<Outcome> ExecuteAsync(const ClsData::CmdSetting& command);
  void ExecuteAsync(const ClsData::CmdSetting& command, Completion<Outcome> done);
  /// @}

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace Tessaran
