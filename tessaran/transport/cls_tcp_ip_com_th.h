#pragma once

/// @class Tessaran::ClsTcpIpComTh
/// The TCP transport: opens a connection with a bounded wait, writes each command as Shift_JIS,
/// receives the reply line on a thread of its own and decodes it as UTF-8, and watches every
/// command with a one-second timer that writes it again up to the retry limit.
///
/// The receive thread. Each transport has one, started by its first ReceiveStart and kept until
/// the transport is destroyed; it is the receive thread of every command, taking one receive
/// after the other and sleeping in between. A receive started while the callback of the one
/// before still runs is read once that callback has returned.
///
/// Threads. Open, Send, ReceiveStart, Close and Abort are meant for one host thread, the one that
/// runs the MessageLoop: a command's timer belongs to the thread that called Send and ticks only
/// through that thread's loop. Without a loop nothing is written again and an unanswered command
/// ends by the 4000 ms read timeout. So a command sent from a callback on the receive thread gets
/// no retries: that thread runs no loop. The callback runs on the receive thread when the receive
/// ends by itself, on the calling thread when Abort (directly, through Close, a tick or a new
/// command) ends it. Transports share nothing: each has its own receive state and connect wait.
///
/// One command at a time. A Send or ReceiveStart while a receive is still pending first ends that
/// receive as Timeout with "" (its callback runs on the calling thread before the call goes on),
/// so two threads never read the stream. Once a receive has ended its timer is stopped and a tick
/// that was already due does nothing: no copy of a command is written after its receive ended.
///
/// Stale input. Before Send writes a command, whatever waits in the stream is dropped (with a
/// debug line): it came while no receive was pending and answers a command already ended. A
/// close met then still shows at the next receive. After a reply over the 4 KiB bound, the rest
/// of that line, up to and including its CR LF, is dropped too.
///
/// Locks. No box, writer or callback runs under a lock of the transport; each may call back into
/// it, also from the receive thread.
///
/// A receive ends exactly once: by a complete reply (NoError and everything read, CR LF
/// included), by a failure, by the peer closing (after the box, Timeout with ""), by more than
/// 4 KiB without CR LF (Timeout with ""), or by Abort. A failed write inside a tick ends the
/// receive as Timeout with "" and goes to the debug output; an exception that escapes a callback
/// on the receive thread is caught there and written to the debug output.
///
/// Abort (and so Close) ends a pending receive at once, even one started with no command
/// written; it waits for the receive thread only while that thread shows a box, never for the
/// read timeout. With no receive pending it calls no callback.
///
/// Destroying a transport is safe at any moment, also from its own callback: it ends a pending
/// receive without calling its callback, stops its timers, waits for its receive thread (and
/// for a box it shows) and closes the connection. No callback runs once the destructor has
/// returned.

#include <cstdint>
#include <memory>
#include <string>

#include "tessaran/export.h"
#include "tessaran/transport/cls_abstract_com.h"

namespace Tessaran {

namespace transport {
class CommandCore;
}

class TESSARAN_API ClsTcpIpComTh : public ClsAbstractCom {
 public:
  /// A transport for the controller at `ip` (a numeric address or a name) and `port`; it
  /// connects in Open().
  ClsTcpIpComTh(std::string ip, int32_t port);
  /// Safe at any moment, also from the transport's own callback (see the class description).
  ~ClsTcpIpComTh() override;

  /// Connects, waiting up to 3000 ms. A transport connects once: a failed Open leaves it
  /// without a client for good, and a second Open fails. One built while no descriptor was left
  /// fails every Open with the connect box, and its other operations do nothing. Why an Open
  /// failed goes to the debug output.
  /// @return Whether the connection is open; false after the "연결 오류" box.
  bool Open() override;
  /// Ends a pending receive (its callback gets Timeout on this thread) and closes.
  void Close() override;
  /// Drops stale input, writes the frame as Shift_JIS, echoes it to the console and starts the
  /// 1000 ms retry timer on this thread. A pending receive is ended first. Without an open
  /// stream it shows the "전송 오류" box; a failed write throws std::system_error.
  void Send(const std::string& str) override;
  /// Hands the receive of the reply to the receive thread.
  /// @return Whether it started; false without a connection (after the "수신 오류" box when
  ///     the stream cannot be read).
  bool ReceiveStart(MyThreadCallback callback) override;
  /// Ends a pending receive at once; its callback gets Timeout and "" on this thread.
  void Abort() override;

 private:
  static constexpr int32_t ConnectWaitTime = 3000;
  static constexpr int32_t RetryCount = 3;
  static constexpr int32_t SendRetryTime = 100;
  static constexpr int32_t ReceiveRetryTime = 1000;

  std::shared_ptr<transport::CommandCore> core_;
};

}  // namespace Tessaran
