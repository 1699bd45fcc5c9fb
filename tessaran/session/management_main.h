#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tessaran/protocol/cls_data.h"

namespace Tessaran {

class ClsAbstractCom;

// One controller: connect by address and port, set one channel's dimmer level, disconnect.
// The session speaks TCP/IP to the PD3 series in dimmer mode; everything else is reached
// through ClsData's operations and the transport directly.
//
// Threads: call every operation on one host thread, and run MessageLoop on that thread so the
// retry timer ticks. The reply is checked on the transport's receive thread.
class ManagementMain {
 public:
  using AddMessageDelegate =
      std::function<void(const std::string& strRecv, const std::string& strCommentRcv)>;

  ManagementMain();
  ~ManagementMain();
  ManagementMain(const ManagementMain&) = delete;
  ManagementMain& operator=(const ManagementMain&) = delete;

  // Opens a new transport (the previous one is dropped without Close); blocks up to 3000 ms.
  bool Connect(const std::string& ip, int32_t port);
  // Ends a pending receive as Timeout and closes the connection; always true.
  bool DisConnect();
  // Stores channel and level, writes the dimmer command and starts the receive of its reply.
  // A failed write throws std::system_error.
  bool SetValue(int32_t nCh, int32_t nValue);
  ClsData::CmdSetting GetNowSetting();
  // The transport's callback: checks a reply against the current command.
  void GetReceiveResult(ClsData::ErrorCode returnValue, std::string strRecv);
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
