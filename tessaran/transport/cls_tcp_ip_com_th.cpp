#include "tessaran/transport/cls_tcp_ip_com_th.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <utility>

#include "tessaran/transport/internal/callback_gate.h"
#include "tessaran/transport/internal/receive_worker.h"
#include "tessaran/transport/internal/reply_reader.h"
#include "tessaran/transport/internal/retry_timer.h"
#include "tessaran/transport/internal/stale_input.h"
#include "tessaran/transport/internal/tcp_client.h"
#include "tessaran/transport/internal/text_codec.h"
#include "tessaran/transport/internal/transport_texts.h"
#include "tessaran/transport/internal/wake_event.h"
#include "tessaran/transport/output.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

using std::chrono::milliseconds;
using transport::TcpClient;
namespace texts = transport::texts;

constexpr milliseconds kReadTimeout{4000};
std::string CountLine(const char* label, int32_t count) {
  std::string line = label;
  text::AppendDecimal(line, count, 2);
  line += '\n';
  return line;
}

// For use inside a catch block only.
void ReportEscaped(const char* where) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      WriteDebug(std::string(where) + ": " + e.what() + "\n");
    } catch (...) {
      WriteDebug(std::string(where) + ": unknown exception\n");
    }
  } catch (...) {  // the debug writer itself failed; nothing is left to tell
  }
}

}  // namespace

// What the public object forwards to, shared with the receive worker's jobs and the timer's
// ticks so that each can outlive the object. It coordinates the pieces: the connection
// (TcpClient), the receive thread (ReceiveWorker), the reply line (ReadReplyLine) and the retry
// timer (RetryTimer). mu_ guards the receive state; under it only the socket write, the timer
// and the events are touched, never a box, writer or callback of the host.
class ClsTcpIpComTh::Core : public std::enable_shared_from_this<Core> {
 public:
  Core(int32_t port, MsgSwitch enableMsg)
      : objSck(std::make_shared<TcpClient>()), portNo(port), enableMsg_(std::move(enableMsg)) {}
  ~Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  bool Open(const std::string& ipId);
  void Close();
  void Send(const std::string& str);
  bool ReceiveStart(MyThreadCallback callback);
  void Abort();
  void Shutdown();

 private:
  // One receive: who ends it is decided once, under mu_.
  struct Receive {
    Receive(uint64_t serial, MyThreadCallback callback, std::shared_ptr<TcpClient> from)
        : id(serial), callbackDelegate(std::move(callback)), client(std::move(from)) {}
    const uint64_t id;
    enum State { Pending, Ending, Aborted };
    State state = Pending;
    std::atomic<bool> stopAsked{false};  // read before each box, without the lock
    const MyThreadCallback callbackDelegate;
    const std::shared_ptr<TcpClient> client;
  };

  void Box(const std::string& msg, const std::string& title) const {
    ClsAbstractCom::ErrorMsg(*enableMsg_, msg, MessageBoxIcon::Error, title);
  }
  bool Connect(TcpClient& client, const std::string& ipId);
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
  void FinishReceive(const std::shared_ptr<Receive>& rs, const transport::ReplyRead& outcome);
  void RaceiveTimeout(uint64_t serial);
  void Retry();
  int32_t RetryCountNow() const;

  mutable std::mutex mu_;
  std::shared_ptr<TcpClient> objSck;  // null once an Open has failed
  const int32_t portNo;
  std::string strSend;
  transport::RetryTimer timer_;  // TimeoutTimer: of the command last written
  int32_t retryCnt = 0;
  std::atomic<bool> flgReceiveFinish{false};
  std::shared_ptr<Receive> receive_;  // the current or last receive
  uint64_t receiveEnds_ = 0;          // receives ended so far
  uint64_t receiveSerial_ = 0;        // receives started so far
  transport::WakeEvent stop_;         // ends the running receive's blocked read at once
  bool shutDown_ = false;
  transport::ReceiveWorker worker_;  // never used under mu_: it runs our callbacks
  transport::StaleInput stale_;      // used only by whoever reads the stream at the time
  transport::CallbackGate gate_;
  const MsgSwitch enableMsg_;
};

bool ClsTcpIpComTh::Core::Open(const std::string& ipId) {
  std::shared_ptr<TcpClient> client;
  {
    std::lock_guard lock(mu_);
    client = objSck;
  }
  bool connected = false;
  try {
    connected = client && Connect(*client, ipId);
    if (!client) WriteDebug("Open: no client (an earlier Open failed)\n");
  } catch (const std::exception& e) {  // a platform failure on the way is one more failed Open
    WriteDebug(std::string("Open: ") + e.what() + "\n");
  }
  return connected || FailOpen();
}

bool ClsTcpIpComTh::Core::Connect(TcpClient& client, const std::string& ipId) {
  WriteDebug(std::string("connected =") + (client.Connected() ? "True" : "False") + "\n");
  const transport::ConnectResult r = client.Connect(ipId, portNo, milliseconds(ConnectWaitTime));
  if (r.outcome != transport::ConnectResult::Connected) {
    WriteDebug("Open " + ipId + ":" + std::to_string(portNo) + ": " + r.status.Message() + "\n");
    if (r.outcome == transport::ConnectResult::TimedOut) client.Close();
    return false;
  }
  client.SetReadTimeout(kReadTimeout);
  client.SetSendTimeout(milliseconds(SendRetryTime));
  if (!client.OpenStream()) {
    WriteDebug("Open: the connection has no stream\n");
    return false;
  }
  std::lock_guard lock(mu_);
  retryCnt = 0;
  return true;
}

bool ClsTcpIpComTh::Core::FailOpen() {
  {
    std::lock_guard lock(mu_);
    objSck.reset();
  }
  Box(texts::kConnect, texts::kConnectCaption);
  return false;
}

void ClsTcpIpComTh::Core::Close() {
  std::shared_ptr<TcpClient> client;
  {
    std::lock_guard lock(mu_);
    client = objSck;
  }
  if (!client) return;
  Abort();
  client->Close();
}

void ClsTcpIpComTh::Core::Send(const std::string& str) {
  EndPendingReceive();
  DropStale();
  WriteCommand(&str, nullptr);
}

// No receive is pending here, so nobody else reads the stream: what waits in it came after its
// command had ended and cannot answer the one about to be written.
void ClsTcpIpComTh::Core::DropStale() {
  std::shared_ptr<TcpClient> client;
  {
    std::lock_guard lock(mu_);
    if (shutDown_ || !objSck || !objSck->Connected()) return;
    client = objSck;
  }
  std::string waiting = client->TakeWaiting();
  if (waiting.empty()) return;
  const std::size_t total = waiting.size();
  stale_.Trim(waiting);  // only so that the end of an over-long line is noticed
  WriteDebug("Send: dropped " + std::to_string(total) +
             " bytes that came while no receive was pending\n");
}

void ClsTcpIpComTh::Core::EndPendingReceive() {
  {
    std::lock_guard lock(mu_);
    if (!receive_ || receive_->state != Receive::Pending) return;
  }
  Abort();
}

// Send's steps. The lock is held from the checks to the end of the socket write, so a receive
// cannot end in between; a tick passes the count of ended receives it saw and writes nothing if
// one has ended since. The console echo comes after the lock: a writer may call back into us.
// Returns false when the tick should stop there.
bool ClsTcpIpComTh::Core::WriteCommand(const std::string* str, const uint64_t* endsSeen) {
  std::string echo;
  {
    std::unique_lock lock(mu_);
    if (shutDown_ || (endsSeen != nullptr && *endsSeen != receiveEnds_)) return false;
    if (!objSck || !objSck->Connected()) return true;
    if (str != nullptr) strSend = *str;
    if (!objSck->StreamOpen()) {
      const auto client = objSck;
      lock.unlock();
      Box(texts::kSend, texts::kSendCaption);
      client->Close();
      return true;
    }
    objSck->Write(transport::EncodeShiftJis(strSend));
    StartTimerLocked();
    ++retryCnt;
    echo = strSend;
  }
  WriteConsole(echo + "\n");
  return true;
}

void ClsTcpIpComTh::Core::StartTimerLocked() {
  timer_.Start(milliseconds(ReceiveRetryTime), [weak = weak_from_this()](uint64_t serial) {
    if (const auto core = weak.lock()) core->RaceiveTimeout(serial);
  });
}

void ClsTcpIpComTh::Core::StopTimerIf(uint64_t serial) {
  std::lock_guard lock(mu_);
  timer_.StopIf(serial);
}

bool ClsTcpIpComTh::Core::ReceiveStart(MyThreadCallback callback) {
  EndPendingReceive();
  std::shared_ptr<TcpClient> client;
  std::string why;
  {
    std::unique_lock lock(mu_);
    if (shutDown_ || !objSck || !objSck->Connected()) return false;
    client = objSck;
    if (client->StreamOpen()) {
      auto rs = std::make_shared<Receive>(++receiveSerial_, std::move(callback), client);
      flgReceiveFinish.store(false);
      receive_ = rs;
      lock.unlock();
      if (HandOver(rs, why)) return true;
    }
  }
  if (!why.empty()) WriteDebug(why);
  Box(texts::kReceive, texts::kReceiveCaption);
  if (!client->StreamOpen()) client->Close();
  return false;
}

// A thread that cannot be started fails this receive only; the connection stays usable.
bool ClsTcpIpComTh::Core::HandOver(const std::shared_ptr<Receive>& rs, std::string& why) {
  try {
    worker_.Start();
    if (worker_.Hand(rs->id, [self = shared_from_this(), rs] { self->RunReceive(rs); })) {
      return true;
    }
    why = "ReceiveStart: the transport is shutting down\n";
  } catch (const std::system_error& e) {
    why = std::string("ReceiveStart: no receive thread: ") + e.what() + "\n";
  }
  std::lock_guard lock(mu_);
  if (rs->state == Receive::Pending) {
    rs->state = Receive::Aborted;
    ++receiveEnds_;
    flgReceiveFinish.store(true);
    StopTimerLocked();
  }
  return false;
}

void ClsTcpIpComTh::Core::Abort() {
  ReportAborted(StopReceive());
}

// Abort's first half: decides that the pending receive (if any) ends here and wakes its thread.
std::shared_ptr<ClsTcpIpComTh::Core::Receive> ClsTcpIpComTh::Core::StopReceive() {
  std::lock_guard lock(mu_);
  if (!objSck || flgReceiveFinish.load()) return nullptr;
  flgReceiveFinish.store(true);
  StopTimerLocked();
  return ClaimPendingLocked();
}

// Abort's second half: waits for the stopped thread, then reports the receive.
void ClsTcpIpComTh::Core::ReportAborted(const std::shared_ptr<Receive>& ended) {
  if (!ended) return;
  // Not from the receive thread itself (Abort inside its own box or callback): it is not
  // reading then.
  worker_.WaitLeft(ended->id);
  if (ended->callbackDelegate) {
    gate_.Run([&] { ended->callbackDelegate(ClsData::Timeout, ""); });
  }
}

std::shared_ptr<ClsTcpIpComTh::Core::Receive> ClsTcpIpComTh::Core::ClaimPendingLocked() {
  if (!receive_ || receive_->state != Receive::Pending) return nullptr;
  receive_->state = Receive::Aborted;
  receive_->stopAsked.store(true);
  stop_.Set();  // a receive not yet taken is skipped; the event is reset when the next is taken
  ++receiveEnds_;
  return receive_;
}

// Runs on the receive thread. The stop event is reset before the state is looked at, so an
// Abort in between is seen either here or by the read.
void ClsTcpIpComTh::Core::RunReceive(const std::shared_ptr<Receive>& rs) {
  stop_.Reset();
  {
    std::lock_guard lock(mu_);
    if (rs->state != Receive::Pending) return;  // ended before it was taken
  }
  transport::ReplyRead outcome;
  try {
    outcome = transport::ReadReplyLine(*rs->client, stop_.fd(), stale_);
  } catch (...) {
    ReportEscaped("RecieveThread");
  }
  try {
    if (outcome.boxCaption != nullptr && !rs->stopAsked.load()) {
      Box(outcome.boxText, outcome.boxCaption);
    }
    FinishReceive(rs, outcome);
  } catch (...) {
    ReportEscaped("RecieveThread callback");
  }
}

void ClsTcpIpComTh::Core::FinishReceive(const std::shared_ptr<Receive>& rs,
                                        const transport::ReplyRead& outcome) {
  {
    std::lock_guard lock(mu_);
    if (rs->state != Receive::Pending) return;  // Abort or the destructor has ended it
    rs->state = Receive::Ending;
    ++receiveEnds_;
    StopTimerLocked();
    flgReceiveFinish.store(true);
  }
  WriteConsole(outcome.text + "\n");
  if (rs->callbackDelegate) {
    gate_.Run([&] { rs->callbackDelegate(outcome.code, outcome.text); });
  }
}

void ClsTcpIpComTh::Core::RaceiveTimeout(uint64_t serial) {
  uint64_t endsSeen = 0;
  int32_t count = 0;
  {
    std::lock_guard lock(mu_);
    if (shutDown_ || !timer_.IsCurrent(serial)) return;
    endsSeen = receiveEnds_;
    count = retryCnt;
  }
  WriteConsole(CountLine("재시도 횟수:", count));
  if (count >= RetryCount) {
    Abort();
    StopTimerIf(serial);  // also when no receive was pending for Abort to end
    return;
  }
  Retry();
  // Retry leaves the timer running when it finds no client or no pending receive; the write
  // below starts the next one, so this one never ticks on alone.
  StopTimerIf(serial);
  WriteConsole(CountLine("Retry:", RetryCountNow()));
  try {
    if (!WriteCommand(nullptr, &endsSeen)) return;
  } catch (const std::system_error& e) {
    // The receive is taken over before the failure is told, so whoever hears of it finds the
    // receive already ending here.
    const auto ended = StopReceive();
    WriteDebug(std::string("RetrySend: ") + e.what() + "\n");
    ReportAborted(ended);
    return;
  }
  const int32_t after = RetryCountNow();
  WriteConsole(CountLine("RetrySend:", after));
  WriteConsole(CountLine("RetryReceive:", after));
}

void ClsTcpIpComTh::Core::Retry() {
  std::lock_guard lock(mu_);
  if (!objSck || flgReceiveFinish.load()) return;
  StopTimerLocked();
}

int32_t ClsTcpIpComTh::Core::RetryCountNow() const {
  std::lock_guard lock(mu_);
  return retryCnt;
}

void ClsTcpIpComTh::Core::Shutdown() {
  std::shared_ptr<TcpClient> client;
  {
    std::lock_guard lock(mu_);
    shutDown_ = true;
    StopTimerLocked();
    ClaimPendingLocked();
    flgReceiveFinish.store(true);
    client = objSck;
  }
  gate_.Close();
  worker_.Stop();
  if (client) client->Close();
}

// A transport that could not be built (no descriptor left for its events) fails its Open with
// the box and does nothing else, so that a host sees one failed connect and not an exception.
ClsTcpIpComTh::ClsTcpIpComTh(std::string ip, int32_t port) {
  Ip_Id = std::move(ip);
  try {
    core_ = std::make_shared<Core>(port, EnableMsgSwitch());
  } catch (const std::exception& e) {
    WriteDebug(std::string("ClsTcpIpComTh: ") + e.what() + "\n");
  }
}

ClsTcpIpComTh::~ClsTcpIpComTh() {
  if (core_) core_->Shutdown();
}

// Each call holds its own owner of the core: a callback run inside it may destroy this object.
bool ClsTcpIpComTh::Open() {
  if (const auto core = core_) return core->Open(Ip_Id);
  ErrorMsg(texts::kConnect, MessageBoxIcon::Error, texts::kConnectCaption);
  return false;
}
void ClsTcpIpComTh::Close() {
  if (const auto core = core_) core->Close();
}
void ClsTcpIpComTh::Send(const std::string& str) {
  if (const auto core = core_) core->Send(str);
}
bool ClsTcpIpComTh::ReceiveStart(MyThreadCallback callback) {
  const auto core = core_;
  return core && core->ReceiveStart(std::move(callback));
}
void ClsTcpIpComTh::Abort() {
  if (const auto core = core_) core->Abort();
}

}  // namespace Tessaran
