/*
 * Runs the controller behind a TCP listener, with all connections served by one poll loop on one
 * thread. Loop::Serve sleeps in poll, Read turns input into lines, the Serve for a connection has
 * the controller answer them and queues timed chunks, and Write sends what is due. Connections are
 * marked dead where a reason arises and removed in Reap, so the list stays stable while poll
 * results are handled. Server is the side for other threads: faults, controller and counters each
 * have a mutex, and the loop takes them one at a time.
 */
#include "simulator/server.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "simulator/conversation.h"
#include "simulator/escape.h"
#include "simulator/fault_plan.h"
#include "tessaran/transport/internal/unique_fd.h"
#include "tessaran/transport/internal/wake_event.h"
#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::Simulator {

using platform::PollEntry;
using transport::UniqueFd;

namespace {

using Clock = std::chrono::steady_clock;

// How long accepting pauses when the process runs out of descriptors, instead of spinning on a
// listening socket that stays readable.
constexpr std::chrono::milliseconds kAcceptBackoff{100};
constexpr int kSendBuffer = 16 * 1024;
// A connection that sent a command this recently is not closed to make room for another.
constexpr std::chrono::seconds kRecentCommand{5};

// Gives the numeric address, or "?" on failure, in which case `port` keeps its value.
// NI_NUMERICSERV makes the service a plain number, as stoi needs.
std::string Numeric(const sockaddr* sa, socklen_t len, uint16_t* port) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(sa, len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  if (port != nullptr) *port = static_cast<uint16_t>(std::stoi(service));
  return host;
}

std::string Ordinal(unsigned n) {
  // 11 to 13 take "th" in every hundred: 21 gives "21st", but 112 leaves 12 and gives "112th".
  const unsigned tens = n % 100;
  const char* suffix = "th";
  if (tens < 11 || tens > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

std::string Endpoint(const std::string& host, uint16_t port) {
  // A colon marks an IPv6 address, which needs brackets to set it off from the port: "[::1]:502".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

// Returns the problem as text, or nullopt when the faults can be used; a zero delay or pause is
// accepted.
std::optional<std::string> CheckFaults(const Faults& f) {
  if (f.replyDelay.count() < 0) return "reply delay must not be negative";
  if (f.splitPause.count() < 0) return "split pause must not be negative";
  return std::nullopt;
}

// Empty when no fault is set, which callers use to leave the part out. A delay of 50 ms with
// dropEvery at 3 reads "delay 50 ms, no reply to every 3rd command".
std::string DescribeFaults(const Faults& f, bool serialLine) {
  std::vector<std::string> parts;
  if (f.replyDelay.count() > 0) {
    parts.push_back("delay " + std::to_string(f.replyDelay.count()) + " ms");
  }
  if (f.dropEvery == 1) parts.emplace_back("no reply to any command");
  if (f.dropEvery > 1) parts.push_back("no reply to every " + Ordinal(f.dropEvery) + " command");
  // 0 and 1 both mean an unsplit reply, as FaultPlan::Shape raises 0 to 1.
  if (f.splitPieces > 1) {
    parts.push_back("replies in " + std::to_string(f.splitPieces) + " pieces " +
                    std::to_string(f.splitPause.count()) + " ms apart");
  }
  if (f.closeAfter != 0) {
    parts.push_back(serialLine
                        ? "hang up at the " + Ordinal(f.closeAfter) + " command on the line"
                        : "close at the " + Ordinal(f.closeAfter) + " command of a connection");
  }
  if (f.garbage == Garbage::Before) parts.emplace_back("garbage before each reply");
  if (f.garbage == Garbage::Instead) parts.emplace_back("garbage instead of each reply");
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// Built on the thread that constructs the Server, then used by the loop thread. RequestStop is the
// one method called from outside while it runs, so the connections need no lock.
class Server::Loop {
 public:
  Loop(Server& server, const Options& options);
  void Run() noexcept;
  void RequestStop();

  std::string boundAddress;
  uint16_t boundPort = 0;

 private:
  // One timed write with its own progress; after a partial send it stays at the front of the
  // queue.
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    Piece::Kind piece;
    std::size_t sent = 0;
  };
  struct Connection {
    UniqueFd fd;
    uint64_t id = 0;
    LineReader reader;
    std::deque<Chunk> out;
    // Bytes of the chunks in `out`, lowered when a chunk has been sent in full.
    std::size_t queued = 0;
    uint64_t commands = 0;
    std::optional<Clock::time_point> holdUntil;
    Clock::time_point lastActive;  // accepted, last complete command or last reply written
    // Empty until the first command, so a host that has merely connected does not count as
    // recently active in MakeRoom.
    std::optional<Clock::time_point> lastCommand;
    // Set when a send would block and cleared by POLLOUT; meanwhile Write and Timeout pass the
    // queue over.
    bool writeBlocked = false;
    // No more input is read, either because the peer has finished sending or because the close
    // fault struck.
    bool inputClosed = false;
    // Kept apart from inputClosed, because lines released at the end of input must still be
    // answered, while lines after a close fault must not.
    bool closedByFault = false;
    bool closeWhenDrained = false;
    // Marks the connection for Reap, which destroys it and thereby closes the socket.
    bool dead = false;
  };

  void Bind(const std::string& address, uint16_t port);
  void Serve();
  void Accept(Clock::time_point now);
  void Read(Connection& c, Clock::time_point now);
  void ExpireHold(Connection& c, Clock::time_point now);
  void Serve(Connection& c, std::vector<LineReader::Line>& lines, Clock::time_point now);
  void Write(Connection& c, Clock::time_point now);
  void CloseIdle(Clock::time_point now);
  bool MakeRoom(Clock::time_point now);
  // A connection with output still queued is not idle, however long its peer takes to read it.
  [[nodiscard]] bool Idle(const Connection& c) const { return c.out.empty() && !c.dead; }
  void Reap();
  int Timeout(Clock::time_point now) const;
  bool Reading(const Connection& c) const { return !c.inputClosed && c.queued <= kMaxQueued; }
  void Log(const Connection& c, std::string_view what, std::string_view bytes = {});

  Server& server_;
  std::size_t maxConnections_;
  std::chrono::milliseconds idleTimeout_;
  FaultPlan plan_;  // one for all connections: dropEvery counts across them
  std::function<void(std::string_view)> log_;
  UniqueFd listen_;
  transport::WakeEvent wake_;
  std::vector<std::unique_ptr<Connection>> conns_;
  uint64_t nextId_ = 1;
  std::optional<Clock::time_point> acceptPausedUntil_;
  std::vector<LineReader::Line> lines_;  // reused for every batch
};

Server::Loop::Loop(Server& server, const Options& options)
    : server_(server),
      maxConnections_(options.maxConnections),
      idleTimeout_(options.idleTimeout),
      log_(options.log) {
  if (options.address.empty()) throw std::invalid_argument("listen address is empty");
  // Listening starts in the constructor, so a failure reaches the caller instead of the thread,
  // and hosts can connect before Run begins.
  Bind(options.address, options.port);
}

void Server::Loop::Bind(const std::string& address, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw std::invalid_argument("cannot resolve " + address + ": " + ::gai_strerror(rc));
  // Owns the list from here on, so the throws below do not leak it.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  int error = EADDRNOTAVAIL;
  // Takes the first resolved address that can be bound. If none can, the error of the last attempt
  // is reported.
  for (const addrinfo* ai = list.get(); ai != nullptr && !listen_; ai = ai->ai_next) {
    UniqueFd fd(platform::OpenStreamSocket(ai->ai_family));
    if (!fd) {
      error = platform::SocketError();
      continue;
    }
    platform::AllowAddressReuse(fd.get());
    if (!platform::BindAndListen(fd.get(), ai->ai_addr, static_cast<socklen_t>(ai->ai_addrlen))) {
      error = platform::SocketError();
      continue;
    }
    listen_ = std::move(fd);
  }
  if (!listen_)
    throw std::system_error(error, std::generic_category(),
                            "cannot listen on " + Endpoint(address, port));
  // The system is asked for the address actually bound, because port 0 lets it pick a free port.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  if (!platform::LocalAddress(listen_.get(), reinterpret_cast<sockaddr*>(&bound), &len))
    throw std::system_error(platform::SocketError(), std::generic_category(), "getsockname");
  boundAddress = Numeric(reinterpret_cast<sockaddr*>(&bound), len, &boundPort);
}

void Server::Loop::RequestStop() {
  wake_.Set();
}

void Server::Loop::Run() noexcept {
  try {
    Serve();
  } catch (const std::exception& e) {
    if (log_) log_(std::string("server stopped: ") + e.what());
  }
  // Reached after a stop and after a failure alike: each remaining connection is logged as closed
  // and leaves connectionsOpen, and its unsent output is dropped.
  for (auto& c : conns_) c->dead = true;
  Reap();
}

// Timed work comes first, then the dead are reaped before the poll set is built, so no closed
// connection is polled.
void Server::Loop::Serve() {
  std::vector<PollEntry> fds;
  for (;;) {
    Clock::time_point now = Clock::now();
    for (auto& c : conns_) {
      ExpireHold(*c, now);
      Write(*c, now);
    }
    CloseIdle(now);
    Reap();
    if (acceptPausedUntil_ && *acceptPausedUntil_ <= now) acceptPausedUntil_.reset();

    fds.clear();
    fds.push_back({wake_.fd(), POLLIN, 0});
    // poll skips a negative descriptor, which pauses accepting.
    fds.push_back({acceptPausedUntil_ ? -1 : listen_.get(), POLLIN, 0});
    for (const auto& c : conns_) {
      const auto events =
          static_cast<short>((Reading(*c) ? POLLIN : 0) | (c->writeBlocked ? POLLOUT : 0));
      fds.push_back({c->fd.get(), events, 0});
    }
    if (platform::Poll(fds.data(), fds.size(), Timeout(now)) < 0) {
      const int error = platform::SocketError();
      if (error == EINTR) continue;
      throw std::system_error(error, std::generic_category(), "poll");
    }
    if (fds[0].revents != 0) return;

    now = Clock::now();
    // Entry i + 2 belongs to conns_[i], after the wake and listen entries. Nothing may add or
    // remove connections until this loop is done.
    const std::size_t polled = fds.size() - 2;
    for (std::size_t i = 0; i < polled; ++i) {
      Connection& c = *conns_[i];
      const short revents = fds[i + 2].revents;
      // Output still queued is given up here, unlike after an ordinary end of input, which Read
      // sees as zero bytes.
      if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        c.dead = true;
        continue;
      }
      if ((revents & POLLOUT) != 0) c.writeBlocked = false;
      if ((revents & POLLIN) != 0) Read(c, now);
    }
    // Last, because accepting may append to conns_ or reap from it and so break the match with
    // fds.
    if ((fds[1].revents & POLLIN) != 0) Accept(now);
  }
}

// Takes all waiting connections in one go, until the non-blocking socket reports that there are
// none left.
void Server::Loop::Accept(Clock::time_point now) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    UniqueFd fd(platform::AcceptSocket(listen_.get(), reinterpret_cast<sockaddr*>(&peer), &len));
    if (!fd) {
      const int error = platform::SocketError();
      // The peer gave up before being accepted, or a signal came in between; the next connection
      // may be fine.
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (log_) log_(std::string("accept failed: ") + std::strerror(error));
      acceptPausedUntil_ = now + kAcceptBackoff;
      return;
    }
    // Counted before the check for room, so refused connections appear in connectionsAccepted but
    // not in connectionsOpen.
    server_.Count([](Counters& k) { ++k.connectionsAccepted; });
    uint16_t peerPort = 0;
    const std::string peerHost = Numeric(reinterpret_cast<sockaddr*>(&peer), len, &peerPort);
    const std::string from = Endpoint(peerHost, peerPort);
    if (conns_.size() >= maxConnections_ && !MakeRoom(now)) {
      if (log_) log_("refused " + from + ": too many connections");
      // Leaving the scope closes the refused socket.
      continue;
    }
    // Without this, the kernel could hold back small writes and merge the pieces of a split reply.
    platform::SetIntOption(fd.get(), IPPROTO_TCP, TCP_NODELAY, 1);
    // A fixed, small send buffer, as a device has: without it the kernel grows the buffer of a
    // peer that does not read to megabytes, and backpressure sets in only that late.
    platform::SetIntOption(fd.get(), SOL_SOCKET, SO_SNDBUF, kSendBuffer);
    auto c = std::make_unique<Connection>();
    c->fd = std::move(fd);
    c->id = nextId_++;
    c->lastActive = now;
    server_.Count([](Counters& k) { ++k.connectionsOpen; });
    Log(*c, "connected from " + from);
    conns_.push_back(std::move(c));
  }
}

void Server::Loop::Read(Connection& c, Clock::time_point now) {
  char buffer[4096];
  const long n = platform::ReceiveSome(c.fd.get(), buffer, sizeof buffer);
  if (n < 0) {
    const int error = platform::SocketError();
    // A read that would block or was interrupted is tried again after the next poll; other errors
    // end the connection.
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) c.dead = true;
    return;
  }
  lines_.clear();
  if (n > 0) {
    c.reader.Feed({buffer, static_cast<std::size_t>(n)}, lines_);
  } else {
    // The peer has finished sending; what it is still owed is written before the close.
    c.reader.Flush(lines_);
    c.inputClosed = true;
    c.closeWhenDrained = true;
  }
  Serve(c, lines_, now);
  // A deadline already running is left alone, so a host sending slowly cannot stretch the wait.
  // After the end of input nothing is held any more.
  if (c.inputClosed || !c.reader.Holding()) {
    c.holdUntil.reset();
  } else if (!c.holdUntil) {
    c.holdUntil = now + kGroupWait;
  }
}

void Server::Loop::ExpireHold(Connection& c, Clock::time_point now) {
  // A hold due exactly now has expired, which matches the wake-up time that Timeout computes.
  if (!c.holdUntil || *c.holdUntil > now) return;
  c.holdUntil.reset();
  lines_.clear();
  c.reader.Flush(lines_);
  Serve(c, lines_, now);
}

// Faults are read once per batch of lines; the close fault acts before the controller sees the
// command, so neither it nor any later one is carried out.
void Server::Loop::Serve(Connection& c, std::vector<LineReader::Line>& lines,
                         Clock::time_point now) {
  // Bytes that complete no line do not count as activity, so a host sending fragments can still be
  // closed as idle.
  if (lines.empty()) return;
  c.lastActive = now;
  c.lastCommand = now;
  const Faults f = server_.faults();
  for (LineReader::Line& line : lines) {
    // Lines of the same batch that follow the closing command are neither counted nor answered.
    if (c.closedByFault) break;
    ++c.commands;
    server_.Count([](Counters& k) { ++k.commandsReceived; });
    Log(c, line.overlong ? "< (overlong) " : "< ", line.text);
    if (FaultPlan::ClosesAt(f, c.commands)) {
      // Reading stops at once, but replies to earlier commands are still sent before the
      // connection closes.
      c.inputClosed = c.closedByFault = c.closeWhenDrained = true;
      Log(c, "closing at command " + std::to_string(c.commands));
      break;
    }
    std::string reply;
    {
      // Connections share one controller, and other threads may read or reconfigure it; the lock
      // covers the command and no output.
      const std::lock_guard lock(server_.controllerMutex_);
      reply = line.overlong ? server_.controller_.HandleOverlong()
                            : server_.controller_.Handle(line.text);
    }
    if (reply.empty()) {
      Log(c, "  (no reply)");
      continue;
    }
    const std::vector<Piece> pieces = plan_.Shape(f, reply);
    if (pieces.empty()) {
      server_.Count([](Counters& k) { ++k.repliesDropped; });
      Log(c, "  (reply dropped)");
      continue;
    }
    bool replyLogged = false;
    for (const Piece& piece : pieces) {
      if (piece.kind == Piece::Kind::Garbage) {
        Log(c, "> (garbage) ", piece.bytes);
      } else if (!replyLogged) {
        // Logged when queued, not when sent, and once for all pieces.
        Log(c, "> ", std::string_view(reply).substr(0, reply.size() - 2));
        replyLogged = true;
      }
      c.queued += piece.bytes.size();
      // `after` counts from the arrival of the batch: with a delay of 50 ms and a pause of 20 ms,
      // three pieces fall due at 50, 70 and 90 ms.
      c.out.push_back({now + piece.after, piece.bytes, piece.kind});
    }
  }
}

void Server::Loop::Write(Connection& c, Clock::time_point now) {
  // Strictly from the front: a chunk queued under a shorter delay, after SetFaults, waits behind
  // an earlier one that is not yet due.
  while (!c.dead && !c.writeBlocked && !c.out.empty() && c.out.front().due <= now) {
    Chunk& chunk = c.out.front();
    const long n = platform::SendSome(c.fd.get(), chunk.bytes.data() + chunk.sent,
                                      chunk.bytes.size() - chunk.sent);
    if (n < 0) {
      const int error = platform::SocketError();
      if (error == EINTR) continue;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        c.writeBlocked = true;
      } else {
        c.dead = true;
      }
      return;
    }
    chunk.sent += static_cast<std::size_t>(n);
    if (chunk.sent < chunk.bytes.size()) continue;
    // A split reply counts once, with its last piece. Garbage sent in place of a reply raises
    // garbageSent alone.
    if (chunk.piece == Piece::Kind::ReplyEnd) server_.Count([](Counters& k) { ++k.repliesSent; });
    c.lastActive = now;
    if (chunk.piece == Piece::Kind::Garbage) server_.Count([](Counters& k) { ++k.garbageSent; });
    c.queued -= chunk.bytes.size();
    c.out.pop_front();
  }
  // Checked even when nothing was sent, since a connection may be told to close with its queue
  // already empty.
  if (c.out.empty() && c.closeWhenDrained) c.dead = true;
}

void Server::Loop::CloseIdle(Clock::time_point now) {
  // A timeout of zero or less turns idle closing off; Timeout applies the same test.
  if (idleTimeout_.count() <= 0) return;
  for (auto& c : conns_) {
    if (!Idle(*c) || now - c->lastActive < idleTimeout_) continue;
    Log(*c, "closing: idle for " + std::to_string(idleTimeout_.count()) + " ms");
    c->dead = true;
    server_.Count([](Counters& k) { ++k.connectionsIdleClosed; });
  }
}

// Closes the longest-idle connection that is owed nothing, so that one more fits; a host that
// commanded within kRecentCommand is in use and keeps its place.
bool Server::Loop::MakeRoom(Clock::time_point now) {
  Connection* oldest = nullptr;
  for (auto& c : conns_) {
    // Measured from the last command rather than lastActive, which accepting and sending replies
    // also renew.
    const bool recent = c->lastCommand && now - *c->lastCommand < kRecentCommand;
    if (Idle(*c) && !recent && (oldest == nullptr || c->lastActive < oldest->lastActive)) {
      oldest = c.get();
    }
  }
  if (oldest == nullptr) return false;
  Log(*oldest, "closing: the longest idle, to make room");
  oldest->dead = true;
  server_.Count([](Counters& k) { ++k.connectionsIdleClosed; });
  // Reaped at once, so that conns_ has shrunk before Accept adds the new connection. This is why
  // MakeRoom must not run while poll results are being walked.
  Reap();
  return true;
}

void Server::Loop::Reap() {
  std::erase_if(conns_, [this](const std::unique_ptr<Connection>& c) {
    if (!c->dead) return false;
    Log(*c, "closed");
    server_.Count([](Counters& k) { --k.connectionsOpen; });
    return true;
  });
}

// Finds the nearest of all deadlines: the end of an accept pause, the front chunk of each
// connection, a held command and the idle limit.
int Server::Loop::Timeout(Clock::time_point now) const {
  std::optional<Clock::time_point> wake = acceptPausedUntil_;
  const auto consider = [&wake](Clock::time_point t) {
    if (!wake || t < *wake) wake = t;
  };
  for (const auto& c : conns_) {
    // A blocked chunk is already due and would make poll return at once, again and again; POLLOUT
    // wakes the loop for it.
    if (!c->writeBlocked && !c->out.empty()) consider(c->out.front().due);
    if (c->holdUntil) consider(*c->holdUntil);
    if (idleTimeout_.count() > 0 && Idle(*c)) consider(c->lastActive + idleTimeout_);
  }
  // With no deadline pending, poll waits until a descriptor is ready.
  if (!wake) return -1;
  // Rounded up, so poll never wakes before the deadline and loops on a zero timeout.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

void Server::Loop::Log(const Connection& c, std::string_view what, std::string_view bytes) {
  if (!log_) return;
  std::string line = "#";
  // Just `bytes` is escaped; `what` is written as given. A line from connection 7 looks like "#7 <
  // E01".
  line.append(std::to_string(c.id)).append(" ").append(what).append(Escape(bytes));
  log_(line);
}

Server::Server(Options options) : controller_(options.controller, options.ids) {
  // The faults are checked before a socket is opened, and the thread starts last, when address,
  // port and loop are in place.
  if (auto problem = CheckFaults(options.faults)) throw std::invalid_argument(*problem);
  faults_ = options.faults;
  loop_ = std::make_unique<Loop>(*this, options);
  address_ = loop_->boundAddress;
  port_ = loop_->boundPort;
  thread_ = std::thread([this] { loop_->Run(); });
}

Server::~Server() {
  Stop();
}

std::string Server::endpoint() const {
  return Endpoint(address_, port_);
}

void Server::Stop() {
  // A second caller waits here until the first has joined the thread, then finds it no longer
  // joinable. Calling this from the log callback would make the thread join itself.
  const std::lock_guard lock(stopMutex_);
  if (!thread_.joinable()) return;
  loop_->RequestStop();
  thread_.join();
}

void Server::SetFaults(Faults faults) {
  // Checked before the lock, so a bad set leaves the old faults in force. A good one applies from
  // the next batch of lines; chunks already queued keep their times.
  if (auto problem = CheckFaults(faults)) throw std::invalid_argument(*problem);
  const std::lock_guard lock(faultsMutex_);
  faults_ = std::move(faults);
}

Faults Server::faults() const {
  const std::lock_guard lock(faultsMutex_);
  return faults_;
}

void Server::SetConfig(const ControllerConfig& config) {
  const std::lock_guard lock(controllerMutex_);
  // Under the same lock as command handling, so a change falls between two commands and not inside
  // one.
  controller_.Configure(config);
}

ControllerConfig Server::config() const {
  const std::lock_guard lock(controllerMutex_);
  return controller_.config();
}

ControllerState Server::state() const {
  const std::lock_guard lock(controllerMutex_);
  return controller_.state();
}

ControllerState Server::state(int id) const {
  const std::lock_guard lock(controllerMutex_);
  return controller_.state(id);
}

Counters Server::counters() const {
  const std::lock_guard lock(countersMutex_);
  return counters_;
}

bool Server::WaitFor(const std::function<bool(const Counters&)>& done,
                     std::chrono::milliseconds timeout) const {
  std::unique_lock lock(countersMutex_);
  // Returns what `done` says at the end, so a condition met just at the timeout still counts.
  // `done` runs under countersMutex_ and must not call counters().
  return countersChanged_.wait_for(lock, timeout, [&] { return done(counters_); });
}

void Server::Count(const std::function<void(Counters&)>& change) {
  {
    const std::lock_guard lock(countersMutex_);
    change(counters_);
  }
  // Notified after the lock is released, so a woken waiter does not run straight into it.
  countersChanged_.notify_all();
}

}  // namespace Tessaran::Simulator
