#include "tessaran/transport/cls_tcp_ip_com_th.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "tessaran/transport/internal/callback_gate.h"
#include "tessaran/transport/message_loop.h"
#include "tessaran/transport/output.h"
#include "tessaran/transport/internal/tcp_client.h"
#include "tessaran/transport/internal/text_codec.h"
#include "tessaran/transport/internal/stale_input.h"
#include "tessaran/transport/internal/wake_event.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

using std::chrono::milliseconds;
using transport::StreamRead;
using transport::TcpClient;

constexpr milliseconds kReadTimeout{4000};
constexpr std::size_t kReadChunk = 256;
// Replies are a few dozen bytes; a peer that streams without CR LF must not grow memory.
constexpr std::size_t kMaxReplyBytes = 4096;

constexpr const char* kConnectText =
    "컨트롤러와 통신 할 수 없습니다. 통신 설정과 컨트롤러의 상태를 확인하십시오.";
constexpr const char* kConnectCaption = "연결 오류";
constexpr const char* kSendText = "보낼 수 없습니다. 통신 설정을 점검하십시오.";
constexpr const char* kSendCaption = "전송 오류";
constexpr const char* kReceiveText = "받을 수 없습니다. 통신 설정을 점검하십시오.";
constexpr const char* kReceiveCaption = "수신 오류";
constexpr const char* kPeerClosedText = "서버가 세션을 끊었습니다. 다시 실행하십시오.";
constexpr const char* kPeerClosedCaption = "서버 연결 오류";
constexpr const char* kReadFailedCaption = "오류";
constexpr const char* kClosedText = "시간 내에 받을 수 없습니다. 통신 설정을 확인하십시오.";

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

struct Outcome {
  ClsData::ErrorCode code;
  std::string text;
};

Outcome Failed() {
  return {ClsData::Timeout, ""};
}

}  // namespace

class ClsTcpIpComTh::Core : public std::enable_shared_from_this<Core> {
 public:
  Core(int32_t port, MsgSwitch enableMsg)
      : objSck(std::make_shared<TcpClient>()), portNo(port), enableMsg_(std::move(enableMsg)) {}
  ~Core() { ReleaseThread(); }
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
    Receive(MyThreadCallback callback, std::shared_ptr<TcpClient> from)
        : callbackDelegate(std::move(callback)), client(std::move(from)) {}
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
  void StopTimerLocked() { TimeoutTimer.reset(); }
  void StopTimerIf(uint64_t serial);
  std::shared_ptr<Receive> StopReceive();
  void ReportAborted(const std::shared_ptr<Receive>& ended);
  std::shared_ptr<Receive> ClaimPendingLocked();
  void JoinReceive(const std::shared_ptr<Receive>& rs);
  bool OnReceiveThreadLocked() const {
    return receiveThread_.get_id() == std::this_thread::get_id();
  }
  void ReleaseThread();
  void RecieveThread();
  void RunReceive(const std::shared_ptr<Receive>& rs);
  Outcome ReadReply(Receive& rs, TcpClient& client);
  bool StartThreadLocked(std::string& why);
  void BoxUnlessStopped(const Receive& rs, const std::string& msg, const std::string& title) const;
  void FinishReceive(const std::shared_ptr<Receive>& rs, const Outcome& outcome);
  void RaceiveTimeout(uint64_t serial);
  void Retry();
  int32_t RetryCountNow() const;

  mutable std::mutex mu_;
  std::shared_ptr<TcpClient> objSck;  // null once an Open has failed
  const int32_t portNo;
  std::string strSend;
  std::unique_ptr<LoopTimer> TimeoutTimer;  // null while none runs; replacing one stops it
  uint64_t timerSerial_ = 0;                // of TimeoutTimer, so that a stale tick knows itself
  int32_t retryCnt = 0;
  std::atomic<bool> flgReceiveFinish{false};
  std::shared_ptr<Receive> receive_;  // the current or last receive
  uint64_t receiveEnds_ = 0;          // receives ended so far
  // The receive thread, started by the first ReceiveStart: it takes each receive handed over in
  // next_ and reads it as running_, so one thread at a time reads the stream. Starting a thread
  // per command would cost more than the round trip itself.
  std::thread receiveThread_;
  std::shared_ptr<Receive> next_;
  std::shared_ptr<Receive> running_;
  std::condition_variable handedOver_;  // next_ or shutDown_ has changed
  std::condition_variable left_;        // running_ has changed
  transport::WakeEvent stop_;           // ends running_'s blocked read at once
  bool shutDown_ = false;
  transport::StaleInput stale_;  // used only by whoever reads the stream at the time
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
  Box(kConnectText, kConnectCaption);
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
      Box(kSendText, kSendCaption);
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
  const uint64_t serial = ++timerSerial_;
  TimeoutTimer = std::make_unique<LoopTimer>(milliseconds(ReceiveRetryTime),
                                             [weak = weak_from_this(), serial] {
                                               if (const auto core = weak.lock())
                                                 core->RaceiveTimeout(serial);
                                             });
}

void ClsTcpIpComTh::Core::StopTimerIf(uint64_t serial) {
  std::lock_guard lock(mu_);
  if (serial == timerSerial_) StopTimerLocked();
}

bool ClsTcpIpComTh::Core::ReceiveStart(MyThreadCallback callback) {
  EndPendingReceive();
  std::shared_ptr<TcpClient> client;
  std::string why;
  {
    std::lock_guard lock(mu_);
    if (shutDown_ || !objSck || !objSck->Connected()) return false;
    client = objSck;
    if (client->StreamOpen() && StartThreadLocked(why)) {
      auto rs = std::make_shared<Receive>(std::move(callback), client);
      flgReceiveFinish.store(false);
      receive_ = rs;
      next_ = std::move(rs);
      handedOver_.notify_one();
      return true;
    }
  }
  if (!why.empty()) WriteDebug(why);
  Box(kReceiveText, kReceiveCaption);
  if (!client->StreamOpen()) client->Close();
  return false;
}

// A thread that cannot be started fails this receive only; the connection stays usable.
bool ClsTcpIpComTh::Core::StartThreadLocked(std::string& why) {
  if (receiveThread_.joinable()) return true;
  try {
    receiveThread_ = std::thread(&Core::RecieveThread, shared_from_this());
  } catch (const std::system_error& e) {
    why = std::string("ReceiveStart: no receive thread: ") + e.what() + "\n";
    StopTimerLocked();
    return false;
  }
  return true;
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
  JoinReceive(ended);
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

// Waits until the receive thread has left `rs`, unless this is that thread (Abort from inside
// its own box or callback): it is not reading then.
void ClsTcpIpComTh::Core::JoinReceive(const std::shared_ptr<Receive>& rs) {
  std::unique_lock lock(mu_);
  if (OnReceiveThreadLocked()) return;
  left_.wait(lock, [&] { return running_ != rs; });
}

// The receive thread cannot join itself; when it destroys its own transport it is let go and
// ends on its own, holding what it still uses.
void ClsTcpIpComTh::Core::ReleaseThread() {
  std::thread thread;
  {
    std::lock_guard lock(mu_);
    thread = std::move(receiveThread_);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

// The body of the receive thread: every receive of the transport, one after the other, until
// the transport shuts down.
void ClsTcpIpComTh::Core::RecieveThread() {
  std::unique_lock lock(mu_);
  for (;;) {
    handedOver_.wait(lock, [&] { return shutDown_ || next_; });
    if (shutDown_) return;
    std::shared_ptr<Receive> rs = std::move(next_);
    if (rs->state != Receive::Pending) continue;  // ended before it was taken
    stop_.Reset();
    running_ = rs;
    lock.unlock();
    RunReceive(rs);
    lock.lock();
    running_.reset();
    left_.notify_all();
  }
}

void ClsTcpIpComTh::Core::RunReceive(const std::shared_ptr<Receive>& rs) {
  Outcome outcome = Failed();
  try {
    outcome = ReadReply(*rs, *rs->client);
  } catch (...) {
    ReportEscaped("RecieveThread");
  }
  try {
    FinishReceive(rs, outcome);
  } catch (...) {
    ReportEscaped("RecieveThread callback");
  }
}

Outcome ClsTcpIpComTh::Core::ReadReply(Receive& rs, TcpClient& client) {
  std::array<char, kReadChunk> buffer{};
  std::string bytes;
  std::size_t skipped = 0;
  const auto tellSkipped = [&] {
    if (skipped == 0) return;
    WriteDebug("receive: dropped " + std::to_string(skipped) + " bytes of an over-long line\n");
    skipped = 0;
  };
  for (;;) {
    const StreamRead r = client.Read(buffer, stop_.fd());
    switch (r.status) {
      case StreamRead::Data:
        break;
      case StreamRead::PeerClosed:
        BoxUnlessStopped(rs, kPeerClosedText, kPeerClosedCaption);
        return Failed();
      case StreamRead::Failed:
        WriteDebug("receive: " + std::system_category().message(r.error) + "\n");
        BoxUnlessStopped(rs, std::system_category().message(r.error), kReadFailedCaption);
        return Failed();
      case StreamRead::Closed:
        BoxUnlessStopped(rs, kClosedText, kReceiveCaption);
        return Failed();
      case StreamRead::NotConnected:
      case StreamRead::Aborted:
        return Failed();
    }
    bytes.append(buffer.data(), r.size);
    skipped += stale_.Trim(bytes);
    if (!stale_.Skipping()) tellSkipped();
    if (bytes.empty()) continue;
    // Decoding everything again lets a character split across reads come out whole.
    std::string strReceive = transport::DecodeUtf8Lossy(bytes);
    if (strReceive.find("\r\n") != std::string::npos) return {ClsData::NoError, strReceive};
    if (bytes.size() > kMaxReplyBytes) {
      stale_.SkipLine();
      WriteDebug("receive: more than " + std::to_string(kMaxReplyBytes) +
                 " bytes without CR LF; the rest of the line is dropped\n");
      return Failed();
    }
  }
}

void ClsTcpIpComTh::Core::BoxUnlessStopped(const Receive& rs, const std::string& msg,
                                           const std::string& title) const {
  if (!rs.stopAsked.load()) Box(msg, title);
}

void ClsTcpIpComTh::Core::FinishReceive(const std::shared_ptr<Receive>& rs,
                                        const Outcome& outcome) {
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
    if (shutDown_ || !TimeoutTimer || serial != timerSerial_) return;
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
    next_.reset();
    client = objSck;
  }
  handedOver_.notify_all();
  gate_.Close();
  ReleaseThread();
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
  ErrorMsg(kConnectText, MessageBoxIcon::Error, kConnectCaption);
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
