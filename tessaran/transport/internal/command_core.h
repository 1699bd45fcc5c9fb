#pragma once

// What a classic transport forwards to: the open, write, receive and retry steps of one link,
// whatever carries its bytes (TcpClient or SerialClient behind LineStream). It coordinates the
// pieces: the connection, the receive thread (ReceiveWorker), the reply line (ReadReplyLine)
// and the retry timer (RetryTimer). The transport's header states the contract; ClsTcpIpComTh
// and ClsSerialCom differ only in how they open their link.
//
// Shared with the receive worker's jobs and the timer's ticks, so each can outlive the public
// object. mu_ guards the receive state; under it only the stream write, the timer and the
// events are touched, never a box, writer or callback of the host.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tessaran/transport/cls_abstract_com.h"
#include "tessaran/transport/internal/callback_gate.h"
#include "tessaran/transport/internal/line_stream.h"
#include "tessaran/transport/internal/receive_worker.h"
#include "tessaran/transport/internal/reply_reader.h"
#include "tessaran/transport/internal/retry_timer.h"
#include "tessaran/transport/internal/stale_input.h"
#include "tessaran/transport/internal/wake_event.h"

namespace Tessaran::transport {

// The bounded waits of a transport.
struct Timeline {
  std::chrono::milliseconds readTimeout{4000};
  std::chrono::milliseconds sendTimeout{100};
  std::chrono::milliseconds retryInterval{1000};
  int32_t retryCount = 3;  // a tick that finds this many writes ends the receive
};

class CommandCore : public std::enable_shared_from_this<CommandCore> {
 public:
  using MyThreadCallback = ClsAbstractCom::MyThreadCallback;
  // Opens the link on the stream; false when it cannot (it has written why to the debug output).
  using Connector = std::function<bool(LineStream&)>;
  // Shows a box (text, caption) on the calling thread, as the transport's switch allows.
  using BoxShower = std::function<void(const std::string&, const std::string&)>;

  CommandCore(std::shared_ptr<LineStream> client, Connector connect, Timeline timeline,
              BoxShower box)
      : objSck(std::move(client)),
        connect_(std::move(connect)),
        timeline_(timeline),
        box_(std::move(box)) {}
  CommandCore(const CommandCore&) = delete;
  CommandCore& operator=(const CommandCore&) = delete;

  bool Open();
  void Close();
  void Send(const std::string& str);
  bool ReceiveStart(MyThreadCallback callback);
  void Abort();
  void Shutdown();

 private:
  // One receive: who ends it is decided once, under mu_.
  struct Receive {
    Receive(uint64_t serial, MyThreadCallback callback, std::shared_ptr<LineStream> from)
        : id(serial), callbackDelegate(std::move(callback)), client(std::move(from)) {}
    const uint64_t id;
    enum State { Pending, Ending, Aborted };
    State state = Pending;
    std::atomic<bool> stopAsked{false};  // read before each box, without the lock
    const MyThreadCallback callbackDelegate;
    const std::shared_ptr<LineStream> client;
  };

  void Box(const std::string& msg, const std::string& title) const { box_(msg, title); }
  bool Connect(LineStream& client);
  void DropStale();
  bool FailOpen();
  void EndPendingReceive();
  bool WriteCommand(const std::string* str, const uint64_t* endsSeen);
  void StartTimerLocked();
  void StopTimerLocked() { timer_.Stop(); }
  void StopTimerIf(uint64_t serial);
  std::shared_ptr<Receive> StopReceive();
  void ReportAborted(const std::shared_ptr<Receive>& ended);
  std::shared_ptr<Receive> ClaimPendingLocked();
  bool HandOver(const std::shared_ptr<Receive>& rs, std::string& why);
  void RunReceive(const std::shared_ptr<Receive>& rs);
  void FinishReceive(const std::shared_ptr<Receive>& rs, const ReplyRead& outcome);
  void RaceiveTimeout(uint64_t serial);
  void Retry();
  int32_t RetryCountNow() const;

  mutable std::mutex mu_;
  std::shared_ptr<LineStream> objSck;  // null once an Open has failed
  const Connector connect_;
  const Timeline timeline_;
  const BoxShower box_;
  std::string strSend;
  RetryTimer timer_;  // TimeoutTimer: of the command last written
  int32_t retryCnt = 0;
  std::atomic<bool> flgReceiveFinish{false};
  std::shared_ptr<Receive> receive_;  // the current or last receive
  uint64_t receiveEnds_ = 0;          // receives ended so far
  uint64_t receiveSerial_ = 0;        // receives started so far
  WakeEvent stop_;                    // ends the running receive's blocked read at once
  bool shutDown_ = false;
  ReceiveWorker worker_;  // never used under mu_: it runs our callbacks
  StaleInput stale_;      // used only by whoever reads the stream at the time
  CallbackGate gate_;
};

}  // namespace Tessaran::transport
