/*
 * Runs each command over a ClsTcpIpComTh and turns what happened into a Result. Run builds the
 * frame, Start sends it and registers a receive callback, and the message loop then turns until
 * that callback sets done. The console and message box hooks, installed for the host's lifetime,
 * count writes and closes meanwhile. Hooks, callback and Run meet in Shared, under its mutex.
 * Connect has to come before Run, which otherwise ends as Failed.
 */
#include "net/classic_host.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>

namespace tessaran_net {

using Tessaran::ClsData;
using Clock = std::chrono::steady_clock;

namespace {

// Reported as Bound(); Run itself waits three times this, 12 s, before it gives up on a receive
// that has not ended.
constexpr std::chrono::milliseconds kReadTimeout{4000};
// These captions are the keys looked up in boxes, so they must match the library's text exactly or
// the losses count as 0.
constexpr const char* kServerClosed = "서버 연결 오류";
constexpr const char* kReadFailed = "오류";

}  // namespace

// The hooks and the receive callback each hold a shared_ptr to this, so one that runs late still
// finds valid state.
struct ClassicHost::Shared {
  std::mutex mutex;
  std::string echo;  // the console echo of the frame in flight
  int writes = 0;
  std::map<std::string, int> boxes;
  bool done = false;
  ClsData::ErrorCode code = ClsData::NoError;
  std::string text;
};

ClassicHost::ClassicHost(std::string address, uint16_t port)
    : address_(std::move(address)), port_(port), shared_(std::make_shared<Shared>()) {
  previousConsole_ = Tessaran::SetConsoleWriter([s = shared_](const std::string& text) {
    const std::lock_guard lock(s->mutex);
    // The whole text must equal the frame plus a newline. An empty echo means that no command is
    // in flight, and nothing is counted.
    if (!s->echo.empty() && text == s->echo) ++s->writes;
  });
  previousBox_ = Tessaran::SetMessageBoxHandler(
      [s = shared_](const std::string&, const std::string& caption, Tessaran::MessageBoxIcon) {
        const std::lock_guard lock(s->mutex);
        ++s->boxes[caption];
      });
}

ClassicHost::~ClassicHost() {
  // Closed before the hooks go back, so that anything shown while closing still reaches this
  // host's own handlers.
  if (transport_) transport_->Close();
  Tessaran::SetConsoleWriter(std::move(previousConsole_));
  Tessaran::SetMessageBoxHandler(std::move(previousBox_));
}

bool ClassicHost::Connect() {
  transport_ = std::make_unique<Tessaran::ClsTcpIpComTh>(address_, port_);
  return transport_->Open();
}

void ClassicHost::Close() {
  if (!transport_) return;
  transport_->Close();
  transport_.reset();
}

void ClassicHost::Recover() {
  const auto start = Clock::now();
  Close();
  // Only a successful attempt is recorded, and its time includes the Close, so ReconnectMs may
  // hold fewer entries than there were calls.
  if (Connect()) {
    reconnectMs_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

std::chrono::milliseconds ClassicHost::Bound() const {
  return kReadTimeout;
}

int ClassicHost::LinkBoxes(const std::string& caption) const {
  const std::lock_guard lock(shared_->mutex);
  const auto it = shared_->boxes.find(caption);
  return it == shared_->boxes.end() ? 0 : it->second;
}

int ClassicHost::LinkLosses() const {
  return LinkBoxes(kServerClosed) + LinkBoxes(kReadFailed);
}

// Writes the frame and starts the receive of its reply; false when either failed.
bool ClassicHost::Start(const Frame& frame) {
  {
    // Reset before Send, because the echo may come while Send runs. The lock ends with this block:
    // the console hook takes the same mutex, which is not recursive.
    const std::lock_guard lock(shared_->mutex);
    shared_->echo = frame.text + "\n";
    shared_->writes = 0;
    shared_->done = false;
  }
  if (!transport_) return false;
  try {
    transport_->Send(frame.text);
    return transport_->ReceiveStart(
        [s = shared_](ClsData::ErrorCode code, const std::string& text) {
          const std::lock_guard lock(s->mutex);
          s->code = code;
          s->text = text;
          s->done = true;
        });
  } catch (const std::system_error&) {
    return false;  // the write failed
  }
}

Result ClassicHost::Run(const Command& command) {
  const Frame frame = MakeFrame(command);
  Result result;
  result.frame = frame.text.substr(0, frame.text.size() - 2);
  // The box counts only ever grow, so a close during this command shows as a difference: 2 before
  // and 3 after gives Closed, 2 and 2 gives Timeout.
  const int closedBefore = LinkBoxes(kServerClosed);
  const auto start = Clock::now();
  const bool ended = Start(frame) && Tessaran::MessageLoop::RunUntil(
                                         [this] {
                                           const std::lock_guard lock(shared_->mutex);
                                           return shared_->done;
                                         },
                                         kReadTimeout * 3);
  result.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  // Read before the lock below, since LinkBoxes locks the same mutex itself and would deadlock.
  const int closedAfter = LinkBoxes(kServerClosed);
  const std::lock_guard lock(shared_->mutex);
  result.writes = shared_->writes;
  shared_->echo.clear();
  if (!ended) return result;  // Failed: nothing went out, or the receive never ended
  // Text without a CR LF is not a complete reply, so it ends like a failed receive even when the
  // code is NoError.
  const std::size_t lineEnd = shared_->text.find("\r\n");
  if (shared_->code != ClsData::NoError || lineEnd == std::string::npos) {
    result.end = closedAfter > closedBefore ? End::Closed : End::Timeout;
    return result;
  }
  result.reply = shared_->text.substr(0, lineEnd);
  // The check gets the text as received, CR LF included, while result.reply holds only the first
  // line.
  result.end = CheckReply(frame, shared_->text) ? End::Accepted : End::Refused;
  return result;
}

}  // namespace tessaran_net
