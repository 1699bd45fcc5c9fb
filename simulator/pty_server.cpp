/*
 * Runs the controller bus behind a pseudo-terminal on one thread. Loop owns the line reader and
 * the output queue, which that thread alone touches once started: Serve polls, Read feeds bytes to
 * the reader, Answer asks the bus, Queue shapes the reply into timed pieces and Write sends those
 * that are due. PtyServer holds what other threads may see, the path, the bus and the counters,
 * each under its own mutex. The close fault leads to HangUp, which swaps in a new pair once
 * earlier replies are out.
 */
#include "simulator/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "simulator/conversation.h"
#include "simulator/escape.h"
#include "simulator/fault_plan.h"
#include "simulator/pty_link.h"
#include "simulator/server.h"
#include "tessaran/transport/internal/unique_fd.h"

namespace Tessaran::Simulator {

using transport::UniqueFd;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pair {
  UniqueFd master;
  UniqueFd slave;
  std::string path;
};

// The far end starts in raw mode: no echo, no line editing, no CR/LF translation, so a host
// that does not set the line up itself still sees the controller's bytes as they are.
Pair OpenPair() {
  Pair p;
  p.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!p.master) Fail("posix_openpt");
  if (::grantpt(p.master.get()) != 0) Fail("grantpt");
  if (::unlockpt(p.master.get()) != 0) Fail("unlockpt");
  char name[128];
  // ptsname_r returns its error number, while Fail reads errno.
  if (const int rc = ::ptsname_r(p.master.get(), name, sizeof name); rc != 0) {
    errno = rc;
    Fail("ptsname_r");
  }
  p.path = name;
  p.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!p.slave) Fail("open pseudo-terminal");
  termios t{};
  if (::tcgetattr(p.slave.get(), &t) != 0) Fail("tcgetattr");
  ::cfmakeraw(&t);
  if (::tcsetattr(p.slave.get(), TCSANOW, &t) != 0) Fail("tcsetattr");
  // The master must not block: a host that stops reading would otherwise stall the thread in
  // write, and with it Stop.
  const int flags = ::fcntl(p.master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(p.master.get(), F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
  return p;
}

}  // namespace

class PtyServer::Loop {
 public:
  Loop(PtyServer& server, const PtyOptions& options)
      : server_(server), faults_(options.faults), log_(options.log) {
    if (auto problem = CheckFaults(faults_)) throw std::invalid_argument(*problem);
    Pair pair = OpenPair();
    master_ = std::move(pair.master);
    slave_ = std::move(pair.slave);
    path = std::move(pair.path);
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) Fail("eventfd");
  }

  // An exception leaving a thread function would end the process, so a failure is logged and
  // closes the line instead; the counters and the bus state stay readable afterwards.
  void Run() noexcept {
    try {
      Serve();
    } catch (const std::exception& e) {
      if (log_) log_(std::string("server stopped: ") + e.what());
    }
    master_.reset();
    slave_.reset();
  }

  void RequestStop() {
    const uint64_t one = 1;
    // A single stop request cannot overflow the counter; a failed write leaves nothing to do.
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }

  std::string path;

 private:
  // One timed write; a reply split in three takes three entries, of which the last is the
  // ReplyEnd.
  struct Reply {
    Clock::time_point due;
    std::string bytes;
    Piece::Kind kind;
  };

  void Serve();
  void Read(Clock::time_point now);
  void Answer(Clock::time_point now);
  void Queue(const std::string& reply, Clock::time_point now);
  void Write(Clock::time_point now);
  void HangUp();
  [[nodiscard]] int Timeout(Clock::time_point now) const;
  void Log(std::string_view what, std::string_view bytes) const {
    if (log_) log_(std::string(what) + Escape(bytes));
  }

  PtyServer& server_;
  const Faults faults_;
  const std::function<void(std::string_view)> log_;
  FaultPlan plan_;
  uint64_t lineCommands_ = 0;  // since the line was opened, for closeAfter
  // Set by the close fault. The loop hangs up once out_ is empty, so replies queued earlier still
  // go out.
  bool hangUpWhenDrained_ = false;
  UniqueFd master_;
  UniqueFd slave_;  // held so that a host closing the device does not hang the line up
  UniqueFd wake_;
  LineReader reader_;
  std::vector<LineReader::Line> lines_;
  std::optional<Clock::time_point> holdUntil_;
  std::deque<Reply> out_;
  std::size_t sent_ = 0;  // of out_.front()
  // Total size of the entries in out_, reduced when an entry is written in full; it decides
  // whether the loop reads on.
  std::size_t queued_ = 0;
  bool writeBlocked_ = false;
};

// Each round first does what is due by time, then sleeps until a descriptor is ready or the next
// deadline comes. An expired hold is answered before Write, so a reply without delay leaves in the
// same round.
void PtyServer::Loop::Serve() {
  for (;;) {
    Clock::time_point now = Clock::now();
    if (holdUntil_ && *holdUntil_ <= now) {
      holdUntil_.reset();
      reader_.Flush(lines_);
      Answer(now);
    }
    Write(now);
    if (hangUpWhenDrained_ && out_.empty()) HangUp();
    // A host that does not take its replies is no longer read from. The limit is tested between
    // reads, so one batch of replies may overshoot it.
    const bool reading = queued_ <= kMaxQueued;
    pollfd fds[2] = {
        {wake_.get(), POLLIN, 0},
        {master_.get(), static_cast<short>((reading ? POLLIN : 0) | (writeBlocked_ ? POLLOUT : 0)),
         0}};
    if (::poll(fds, 2, Timeout(now)) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    // A stop wins over everything else; replies still queued are discarded.
    if (fds[0].revents != 0) return;
    now = Clock::now();
    if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) throw std::runtime_error("line failed");
    if ((fds[1].revents & POLLOUT) != 0) writeBlocked_ = false;
    if ((fds[1].revents & POLLIN) != 0) Read(now);
  }
}

void PtyServer::Loop::Read(Clock::time_point now) {
  char buffer[4096];
  const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
  if (n <= 0) {
    if (n < 0 && errno != EAGAIN && errno != EINTR) Fail("read");
    return;
  }
  reader_.Feed({buffer, static_cast<std::size_t>(n)}, lines_);
  Answer(now);
  // A deadline already running is kept, so further bytes do not prolong the wait.
  if (!reader_.Holding()) {
    holdUntil_.reset();
  } else if (!holdUntil_) {
    holdUntil_ = now + kGroupWait;
  }
}

void PtyServer::Loop::Answer(Clock::time_point now) {
  for (LineReader::Line& line : lines_) {
    if (hangUpWhenDrained_) break;  // the line is going: later commands are lost with it
    server_.Count([](PtyCounters& k) { ++k.commandsReceived; });
    Log(line.overlong ? "< (overlong) " : "< ", line.text);
    // With closeAfter at 3, commands 1 and 2 are answered and the third sets the flag; it has been
    // counted as received but does not reach the bus.
    if (FaultPlan::ClosesAt(faults_, ++lineCommands_)) {
      Log("hanging up at command " + std::to_string(lineCommands_), "");
      hangUpWhenDrained_ = true;
      break;
    }
    std::string reply;
    {
      // Held for the bus call alone, so state() on another thread does not wait for logging or
      // output.
      const std::lock_guard lock(server_.busMutex_);
      reply = line.overlong ? server_.bus_.HandleOverlong() : server_.bus_.Handle(line.text);
    }
    if (reply.empty()) {
      server_.Count([](PtyCounters& k) { ++k.unanswered; });
      Log("  (no reply)", "");
      continue;
    }
    Queue(reply, now);
  }
  // Also discards the lines passed over by a break, so that the next batch starts empty.
  lines_.clear();
}

void PtyServer::Loop::Queue(const std::string& reply, Clock::time_point now) {
  const std::vector<Piece> pieces = plan_.Shape(faults_, reply);
  if (pieces.empty()) {
    server_.Count([](PtyCounters& k) { ++k.repliesDropped; });
    Log("  (reply dropped)", "");
    return;
  }
  bool replyLogged = false;
  for (const Piece& piece : pieces) {
    if (piece.kind == Piece::Kind::Garbage) {
      Log("> (garbage) ", piece.bytes);
    } else if (!replyLogged) {
      // The reply is logged once and whole, however many pieces it is sent in, and without its CR
      // LF.
      Log("> ", std::string_view(reply).substr(0, reply.size() - 2));
      replyLogged = true;
    }
    queued_ += piece.bytes.size();
    out_.push_back({now + piece.after, piece.bytes, piece.kind});
  }
}

// Both ends go, so a host that has the device open sees it vanish; a new pair takes over,
// opened first so that it cannot reuse the old device's number.
void PtyServer::Loop::HangUp() {
  Pair pair = OpenPair();
  master_ = std::move(pair.master);
  slave_ = std::move(pair.slave);
  // A half-received or held command must not join bytes from the new line. The caller has seen
  // out_ empty, so queued_ and sent_ are already zero; plan_ is kept, so dropEvery counts on
  // across hang-ups.
  reader_ = LineReader{};
  holdUntil_.reset();
  writeBlocked_ = false;
  lineCommands_ = 0;
  hangUpWhenDrained_ = false;
  Log("line hung up; now on ", pair.path);
  server_.Moved(std::move(pair.path));
  server_.Count([](PtyCounters& k) { ++k.hangUps; });  // once the path and the link have moved
}

void PtyServer::Loop::Write(Clock::time_point now) {
  // Just the front entry is considered, so replies keep their order even if a later one falls due
  // sooner.
  while (!writeBlocked_ && !out_.empty() && out_.front().due <= now) {
    const std::string& bytes = out_.front().bytes;
    const ssize_t n = ::write(master_.get(), bytes.data() + sent_, bytes.size() - sent_);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) Fail("write");
      writeBlocked_ = true;
      return;
    }
    sent_ += static_cast<std::size_t>(n);
    // After a short write, say 4 of 10 bytes, the entry stays in front and the next pass sends the
    // other 6.
    if (sent_ < bytes.size()) continue;
    queued_ -= bytes.size();
    sent_ = 0;
    if (out_.front().kind == Piece::Kind::ReplyEnd) {
      server_.Count([](PtyCounters& k) { ++k.repliesSent; });
    }
    out_.pop_front();
  }
}

int PtyServer::Loop::Timeout(Clock::time_point now) const {
  std::optional<Clock::time_point> wake = holdUntil_;
  // While writing is blocked the front entry is past due and would give a zero timeout over and
  // over; POLLOUT ends that wait instead.
  if (!writeBlocked_ && !out_.empty() && (!wake || out_.front().due < *wake)) {
    wake = out_.front().due;
  }
  if (!wake) return -1;
  // Rounded up, so poll never wakes before the deadline and loops on a zero timeout.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

PtyServer::PtyServer(const PtyOptions& options)
    : link_(options.link), bus_(options.controller, options.ids) {
  // Checked before a device is opened. The path and the link are then published before the thread
  // starts, so path() is valid once construction ends and setup errors reach the caller.
  if (!link_.empty()) CheckLinkPlace(link_);
  loop_ = std::make_unique<Loop>(*this, options);
  Moved(loop_->path);
  thread_ = std::thread([this] { loop_->Run(); });
}

std::string PtyServer::path() const {
  const std::lock_guard lock(pathMutex_);
  return path_;
}

// Called by the constructor and then by HangUp on the server thread, where a failure of PointLink
// ends the loop through Run.
void PtyServer::Moved(std::string path) {
  const std::lock_guard lock(pathMutex_);
  path_ = std::move(path);
  if (!link_.empty()) PointLink(link_, path_);
}

PtyServer::~PtyServer() {
  Stop();
}

// stopMutex_ makes concurrent callers wait until the thread has ended. The log callback must not
// call this, since it runs on the thread being joined.
void PtyServer::Stop() {
  const std::lock_guard lock(stopMutex_);
  if (!thread_.joinable()) return;
  loop_->RequestStop();
  thread_.join();
  // After the join, because a hang-up may still move the path until then.
  if (!link_.empty()) RemoveLink(link_, path());
}

ControllerState PtyServer::state(int id) const {
  const std::lock_guard lock(busMutex_);
  return bus_.state(id);
}

PtyCounters PtyServer::counters() const {
  const std::lock_guard lock(countersMutex_);
  return counters_;
}

bool PtyServer::WaitFor(const std::function<bool(const PtyCounters&)>& done,
                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(countersMutex_);
  // `done` runs with countersMutex_ held, so it must not call counters().
  return countersChanged_.wait_for(lock, timeout, [&] { return done(counters_); });
}

void PtyServer::Count(const std::function<void(PtyCounters&)>& change) {
  {
    const std::lock_guard lock(countersMutex_);
    change(counters_);
  }
  countersChanged_.notify_all();
}

}  // namespace Tessaran::Simulator
