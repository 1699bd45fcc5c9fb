#pragma once

// The connection to one controller as every transport offers it, and the library's one way of
// telling the user about a failure: a modal error box that can be switched off per transport.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "tessaran/export.h"
#include "tessaran/protocol/cls_data.h"
#include "tessaran/transport/message_box.h"

namespace Tessaran {

/// The connection to one controller as every transport offers it: open, write a command,
/// receive its reply in the background, end a receive, close. Failures a person must see are
/// shown as modal error boxes (SetMessageBoxHandler()), on by default, switchable per
/// transport. ClsTcpIpComTh is the TCP transport.
class TESSARAN_API ClsAbstractCom {
 public:
  /// The outcome of one background receive: NoError with the reply text, or Timeout with "" when
  /// the receive failed or was ended early. It may run on a thread other than the caller's.
  using MyThreadCallback =
      std::function<void(ClsData::ErrorCode returnValue, const std::string& strRcv)>;

  /// A transport with its message boxes on.
  ClsAbstractCom();
  /// Ends the transport.
  virtual ~ClsAbstractCom();
  ClsAbstractCom(const ClsAbstractCom&) = delete;             ///< Not copyable.
  ClsAbstractCom& operator=(const ClsAbstractCom&) = delete;  ///< Not copyable.

  /// Opens the connection. @return Whether it is open; false after a box.
  virtual bool Open() = 0;
  /// Ends a pending receive (its callback gets Timeout) and closes the connection.
  virtual void Close() = 0;
  /// Writes one command frame, line end included, and starts its retry timer.
  /// @param str The frame as ClsData built it. A failed write throws std::system_error.
  virtual void Send(const std::string& str) = 0;
  /// Starts the background receive of the reply to the command just sent.
  /// @param callback Called once when the receive ends. @return Whether the receive started.
  virtual bool ReceiveStart(MyThreadCallback callback) = 0;
  /// Ends a pending receive at once; its callback gets Timeout and "" on the calling thread.
  virtual void Abort() = 0;

  /// Switches this transport's message boxes on or off. Takes effect at the next box, on any
  /// thread; a box already open stays open.
  void SetEnableMsgbox(bool enable);

  /// The controller's address or ID as text, kept for the host; read by no operation.
  std::string Ip_Id;

 protected:
  /// The box switch as a shared, read-only handle.
  using MsgSwitch = std::shared_ptr<const std::atomic<bool>>;

  /// Shows an error box on the calling thread and returns once it is closed; nothing while
  /// switched off. @param msg The text. @param icon The icon. @param title The caption.
  void ErrorMsg(const std::string& msg, MessageBoxIcon icon, const std::string& title) const;
  /// As the other ErrorMsg(), with the switch given, for work that can outlive the transport.
  static void ErrorMsg(const std::atomic<bool>& enabled, const std::string& msg,
                       MessageBoxIcon icon, const std::string& title);

  /// The switch as a shared handle, for work of a transport that can end after the object.
  [[nodiscard]] MsgSwitch EnableMsgSwitch() const { return EnableMsg; }

 private:
  std::shared_ptr<std::atomic<bool>> EnableMsg;
};

}  // namespace Tessaran
