#include "tessaran/transport/internal/command_core.h"

#include <system_error>
#include <utility>

#include "tessaran/transport/internal/text_codec.h"
#include "tessaran/transport/internal/transport_texts.h"
#include "tessaran/transport/output.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::transport {
namespace {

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

bool CommandCore::Open() {
  std::shared_ptr<LineStream> client;
  {
    std::lock_guard lock(mu_);
    client = objSck;
  }
  bool connected = false;
  try {
    connected = client && Connect(*client);
    if (!client) WriteDebug("Open: no client (an earlier Open failed)\n");
  } catch (const std::exception& e) {  // a platform failure on the way is one more failed Open
    WriteDebug(std::string("Open: ") + e.what() + "\n");
  }
  return connected || FailOpen();
}

bool CommandCore::Connect(LineStream& client) {
  if (!connect_(client)) return false;
  client.SetReadTimeout(timeline_.readTimeout);
  client.SetSendTimeout(timeline_.sendTimeout);
  if (!client.OpenStream()) {
    WriteDebug("Open: the connection has no stream\n");
    return false;
  }
  std::lock_guard lock(mu_);
  retryCnt = 0;
  return true;
}

bool CommandCore::FailOpen() {
  {
    std::lock_guard lock(mu_);
    objSck.reset();
  }
  Box(texts::kConnect, texts::kConnectCaption);
  return false;
}

void CommandCore::Close() {
  std::shared_ptr<LineStream> client;
  {
    std::lock_guard lock(mu_);
    client = objSck;
  }
  if (!client) return;
  Abort();
  client->Close();
}

void CommandCore::Send(const std::string& str) {
  EndPendingReceive();
  DropStale();
  WriteCommand(&str, nullptr);
}

// No receive is pending here, so nobody else reads the stream: what waits in it came after its
// command had ended and cannot answer the one about to be written.
void CommandCore::DropStale() {
  std::shared_ptr<LineStream> client;
  {
    std::lock_guard lock(mu_);
    if (shutDown_ || !objSck || !objSck->Connected()) return;
    client = objSck;
  }
  std::string waiting = client->TakeWaiting();
  if (waiting.empty()) return;
  stale_.Drop(waiting);
  WriteDebug("Send: dropped " + std::to_string(waiting.size()) +
             " bytes that came while no receive was pending\n");
}

void CommandCore::EndPendingReceive() {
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
bool CommandCore::WriteCommand(const std::string* str, const uint64_t* endsSeen) {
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
    objSck->Write(EncodeShiftJis(strSend));
    StartTimerLocked();
    ++retryCnt;
    echo = strSend;
  }
  WriteConsole(echo + "\n");
  return true;
}

void CommandCore::StartTimerLocked() {
  timer_.Start(timeline_.retryInterval, [weak = weak_from_this()](uint64_t serial) {
    if (const auto core = weak.lock()) core->RaceiveTimeout(serial);
  });
}

void CommandCore::StopTimerIf(uint64_t serial) {
  std::lock_guard lock(mu_);
  timer_.StopIf(serial);
}

bool CommandCore::ReceiveStart(MyThreadCallback callback) {
  EndPendingReceive();
  std::shared_ptr<LineStream> client;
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
bool CommandCore::HandOver(const std::shared_ptr<Receive>& rs, std::string& why) {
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

void CommandCore::Abort() {
  ReportAborted(StopReceive());
}

// Abort's first half: decides that the pending receive (if any) ends here and wakes its thread.
std::shared_ptr<CommandCore::Receive> CommandCore::StopReceive() {
  std::lock_guard lock(mu_);
  if (!objSck || flgReceiveFinish.load()) return nullptr;
  flgReceiveFinish.store(true);
  StopTimerLocked();
  return ClaimPendingLocked();
}

// Abort's second half: waits for the stopped thread, then reports the receive.
void CommandCore::ReportAborted(const std::shared_ptr<Receive>& ended) {
  if (!ended) return;
  // Not from the receive thread itself (Abort inside its own box or callback): it is not
  // reading then.
  worker_.WaitLeft(ended->id);
  if (ended->callbackDelegate) {
    gate_.Run([&] { ended->callbackDelegate(ClsData::Timeout, ""); });
  }
}

std::shared_ptr<CommandCore::Receive> CommandCore::ClaimPendingLocked() {
  if (!receive_ || receive_->state != Receive::Pending) return nullptr;
  receive_->state = Receive::Aborted;
  receive_->stopAsked.store(true);
  stop_.Set();  // a receive not yet taken is skipped; the event is reset when the next is taken
  ++receiveEnds_;
  return receive_;
}

// Runs on the receive thread. The stop event is reset before the state is looked at, so an
// Abort in between is seen either here or by the read.
void CommandCore::RunReceive(const std::shared_ptr<Receive>& rs) {
  stop_.Reset();
  {
    std::lock_guard lock(mu_);
    if (rs->state != Receive::Pending) return;  // ended before it was taken
  }
  ReplyRead outcome;
  try {
    outcome = ReadReplyLine(*rs->client, stop_.fd(), stale_);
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

void CommandCore::FinishReceive(const std::shared_ptr<Receive>& rs, const ReplyRead& outcome) {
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

void CommandCore::RaceiveTimeout(uint64_t serial) {
  uint64_t endsSeen = 0;
  int32_t count = 0;
  {
    std::lock_guard lock(mu_);
    if (shutDown_ || !timer_.IsCurrent(serial)) return;
    endsSeen = receiveEnds_;
    count = retryCnt;
  }
  WriteConsole(CountLine("재시도 횟수:", count));
  if (count >= timeline_.retryCount) {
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

void CommandCore::Retry() {
  std::lock_guard lock(mu_);
  if (!objSck || flgReceiveFinish.load()) return;
  StopTimerLocked();
}

int32_t CommandCore::RetryCountNow() const {
  std::lock_guard lock(mu_);
  return retryCnt;
}

void CommandCore::Shutdown() {
  std::shared_ptr<LineStream> client;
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

}  // namespace Tessaran::transport
