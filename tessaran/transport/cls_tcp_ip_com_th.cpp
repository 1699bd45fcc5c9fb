#include "tessaran/transport/cls_tcp_ip_com_th.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "tessaran/transport/callback_gate.h"
#include "tessaran/transport/message_loop.h"
#include "tessaran/transport/output.h"
#include "tessaran/transport/tcp_client.h"
#include "tessaran/transport/text_codec.h"
#include "tessaran/transport/wake_event.h"
#include "tessaran/util/text.h"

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

// A receive that ends holding bytes but no line end would otherwise look like silence.
void ReportUnended(const std::string& bytes) {
  if (bytes.empty()) return;
  WriteDebug("RecieveThread: " + std::to_string(bytes.size()) + " bytes without line end\n");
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
  Outcome ReadReply(Receive& rs, TcpClient& client) const;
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
  } catch (const std::exception&) {  // a platform failure on the way is one more failed Open
  }
  return connected || FailOpen();
}

bool ClsTcpIpComTh::Core::Connect(TcpClient& client, const std::string& ipId) {
  WriteDebug(std::string("connected =") + (client.Connected() ? "True" : "False") + "\n");
  switch (client.Connect(ipId, portNo, milliseconds(ConnectWaitTime))) {
    case transport::ConnectResult::TimedOut:
      client.Close();
      return false;
    case transport::ConnectResult::Failed:
      return false;
    case transport::ConnectResult::Connected:
      break;
  }
  client.SetReadTimeout(kReadTimeout);
  client.SetSendTimeout(milliseconds(SendRetryTime));
  if (!client.OpenStream()) return false;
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
  WriteCommand(&str, nullptr);
}

void ClsTcpIpComTh::Core::EndPendingReceive() {
  {
    std::lock_guard lock(mu_);
    if (!receive_ || receive_->state != Receive::Pending) return;
  }
  Abort();
}

// Send's steps. The lock is held from the checks to the end of the write, so a receive cannot
// end in between; a tick passes the count of ended receives it saw and writes nothing if one has
// ended since. Returns false when the tick should stop there.
bool ClsTcpIpComTh::Core::WriteCommand(const std::string* str, const uint64_t* endsSeen) {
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
  WriteConsole(strSend + "\n");
  StartTimerLocked();
  ++retryCnt;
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
  {
    std::lock_guard lock(mu_);
    if (shutDown_ || !objSck || !objSck->Connected()) return false;
    client = objSck;
    if (client->StreamOpen()) {
      if (!receiveThread_.joinable()) {
        receiveThread_ = std::thread(&Core::RecieveThread, shared_from_this());
      }
      auto rs = std::make_shared<Receive>(std::move(callback), client);
      flgReceiveFinish.store(false);
      receive_ = rs;
      next_ = std::move(rs);
      handedOver_.notify_one();
      return true;
    }
  }
  Box(kReceiveText, kReceiveCaption);
  client->Close();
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

Outcome ClsTcpIpComTh::Core::ReadReply(Receive& rs, TcpClient& client) const {
  std::array<char, kReadChunk> buffer{};
  std::string bytes;
  for (;;) {
    const StreamRead r = client.Read(buffer, stop_.fd());
    switch (r.status) {
      case StreamRead::Data:
        break;
      case StreamRead::PeerClosed:
        ReportUnended(bytes);
        BoxUnlessStopped(rs, kPeerClosedText, kPeerClosedCaption);
        return Failed();
      case StreamRead::Failed:
        BoxUnlessStopped(rs, std::system_category().message(r.error), kReadFailedCaption);
        return Failed();
      case StreamRead::Closed:
        BoxUnlessStopped(rs, kClosedText, kReceiveCaption);
        return Failed();
      case StreamRead::NotConnected:
      case StreamRead::Aborted:
        ReportUnended(bytes);
        return Failed();
    }
    bytes.append(buffer.data(), r.size);
    // Decoding everything again lets a character split across reads come out whole.
    std::string strReceive = transport::DecodeUtf8Lossy(bytes);
    if (strReceive.find("\r\n") != std::string::npos) return {ClsData::NoError, strReceive};
    if (bytes.size() > kMaxReplyBytes) {
      ReportUnended(bytes);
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

ClsTcpIpComTh::ClsTcpIpComTh(std::string ip, int32_t port)
    : core_(std::make_shared<Core>(port, EnableMsgSwitch())) {
  Ip_Id = std::move(ip);
}

ClsTcpIpComTh::~ClsTcpIpComTh() {
  core_->Shutdown();
}

bool ClsTcpIpComTh::Open() {
  return core_->Open(Ip_Id);
}
void ClsTcpIpComTh::Close() {
  core_->Close();
}
void ClsTcpIpComTh::Send(const std::string& str) {
  core_->Send(str);
}
bool ClsTcpIpComTh::ReceiveStart(MyThreadCallback callback) {
  return core_->ReceiveStart(std::move(callback));
}
void ClsTcpIpComTh::Abort() {
  core_->Abort();
}

}  // namespace Tessaran
