#pragma once

// The connection to one controller as every transport offers it, and the library's one way of
// telling the user about a failure: a modal error box that can be switched off per transport.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "tessaran/protocol/cls_data.h"
#include "tessaran/transport/message_box.h"

namespace Tessaran {

class ClsAbstractCom {
 public:
  // The outcome of one background receive: NoError with the reply text, or Timeout with "" when
  // the receive failed or was ended early. It may run on a thread other than the caller's.
  using MyThreadCallback =
      std::function<void(ClsData::ErrorCode returnValue, const std::string& strRcv)>;

  ClsAbstractCom();
  virtual ~ClsAbstractCom();
  ClsAbstractCom(const ClsAbstractCom&) = delete;
  ClsAbstractCom& operator=(const ClsAbstractCom&) = delete;

  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual void Send(const std::string& str) = 0;  // a failed write throws std::system_error
  virtual bool ReceiveStart(MyThreadCallback callback) = 0;
  virtual void Abort() = 0;

  // Takes effect at the next box, on any thread; a box already open stays open.
  void SetEnableMsgbox(bool enable);

  std::string Ip_Id;

 protected:
  using MsgSwitch = std::shared_ptr<const std::atomic<bool>>;

  // Shows the box on the calling thread and returns once it is closed; nothing while switched off.
  void ErrorMsg(const std::string& msg, MessageBoxIcon icon, const std::string& title) const;
  static void ErrorMsg(const std::atomic<bool>& enabled, const std::string& msg,
                       MessageBoxIcon icon, const std::string& title);

  // The switch as a shared handle, for work of a transport that can end after the object.
  MsgSwitch EnableMsgSwitch() const { return EnableMsg; }

 private:
  std::shared_ptr<std::atomic<bool>> EnableMsg;
};

}  // namespace Tessaran
