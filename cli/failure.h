#pragma once

// Why an exchange with a controller failed, in words, from what the library tells while it
// runs: its message boxes and its debug output. The library's results say only "Timeout" for a
// closed connection, bytes without a line end and silence alike.
//
// A FailureWatch installs the process-wide message-box handler and debug writer for its
// lifetime and restores the previous ones after; one at a time per process. The handlers may
// run on the transport's receive thread, so everything recorded is guarded.

#include <memory>
#include <string>

#include <tessaran/tessaran.h>

namespace Tessaran::Cli {

class FailureWatch {
 public:
  FailureWatch();
  ~FailureWatch();
  FailureWatch(const FailureWatch&) = delete;
  FailureWatch& operator=(const FailureWatch&) = delete;

  // The reason for a failed connect.
  std::string ConnectFailed(const std::string& endpoint) const;
  // The reason for a receive that ended with `code` instead of a reply.
  std::string NoReply(ClsData::ErrorCode code) const;

  struct Seen;  // what the handlers recorded

 private:
  std::shared_ptr<Seen> seen_;
  MessageBoxHandler previousBox_;
  OutputWriter previousDebug_;
};

}  // namespace Tessaran::Cli
