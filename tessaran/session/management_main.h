#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tessaran/export.h"
#include "tessaran/protocol/cls_data.h"

namespace Tessaran {

class ClsAbstractCom;

/// One controller: connect by address and port, set one channel's dimmer level, disconnect.
/// The session speaks TCP/IP to the PD3 series in dimmer mode; everything else is reached
/// through ClsData's operations and the transport directly.
///
/// SetValue() returns once the command is written; the reply is checked later, on the
/// transport's receive thread, and its outcome stays inside the session. Failures are shown as
/// message boxes (SetMessageBoxHandler()). A host that must know each outcome uses Controller.
///
/// @code
/// Tessaran::ManagementMain session;
/// if (session.Connect("127.0.0.1", 40001)) {        // shows "연결 오류" on failure
///   session.SetValue(0, 100);                        // channel 1 to 100: "@00F10077" CR LF
///   Tessaran::MessageLoop::RunFor(std::chrono::milliseconds(500));   // retries tick here
///   session.DisConnect();
/// }
/// @endcode
///
/// Threads: call every operation on one host thread, and run MessageLoop on that thread so the
/// retry timer ticks. The reply is checked on the transport's receive thread. See
/// docs/threading.md.
class TESSARAN_API ManagementMain {
 public:
  /// A callback taking a received reply and its comment. Declared for hosts; the session
  /// calls none.
  using AddMessageDelegate =
      std::function<void(const std::string& strRecv, const std::string& strCommentRcv)>;

  /// A session with no connection, its settings fixed to TCP/IP, PD3 and the dimmer command.
  ManagementMain();
  /// Destroys the transports (ending a pending receive without its callback) before the
  /// settings they read.
  ~ManagementMain();
  ManagementMain(const ManagementMain&) = delete;             ///< Not copyable.
  ManagementMain& operator=(const ManagementMain&) = delete;  ///< Not copyable.

  /// Opens a new transport (the previous one is dropped without Close); blocks up to 3000 ms.
  /// @param ip The controller's address (numeric, or a name to resolve).
  /// @param port Its port.
  /// @return Whether the connection is open; false after the "연결 오류" box.
  bool Connect(const std::string& ip, int32_t port);
  /// Ends a pending receive as Timeout and closes the connection; always true.
  bool DisConnect();
  /// Stores channel and level, writes the dimmer command and starts the receive of its reply;
  /// does not wait for the reply. A failed write throws std::system_error.
  /// @param nCh The channel index, 0 to 7 for channels 1 to 8 (another value counts as 0).
  /// @param nValue The level, sent in 3 digits and not range-tested.
  /// @return Whether the receive of the reply started; false without a connection, or when
  ///     the frame could not be built.
  bool SetValue(int32_t nCh, int32_t nValue);
  /// The current command: mode, channel, and channel 1's level, light mode and power state.
  ClsData::CmdSetting GetNowSetting();
  /// The transport's callback: checks a reply against the current command with
  /// ClsData::CheckReceiveCommand(). The outcome stays here.
  /// @param returnValue ClsData::NoError with a reply, or ClsData::Timeout.
  /// @param strRecv The reply line, or "".
  void GetReceiveResult(ClsData::ErrorCode returnValue, std::string strRecv);
  /// Does nothing; DisConnect() closes.
  void Dispose();

 private:
  struct Link;

  void InitializeComponent();
  void UpdateDimmerAndCh(int32_t nCh, int32_t nValue);
  void AddMessage(const std::string& strRecv, const std::string& strCommentRcv);
  void ReleaseRetired(const Link* link);

  // Declared first so it outlives every transport whose receive thread reads it.
  ClsData setting;
  std::shared_ptr<Link> Command;
  // Transports replaced by Connect while their receive was pending: kept until it ends, so
  // their threads and timers never refer to something gone, and released by that last callback.
  std::mutex retiredMutex_;
  std::vector<std::shared_ptr<Link>> retired;
};

}  // namespace Tessaran
