/*
 * Runs a scripted TCP peer on one thread, which alone handles the connection, while tests steer it
 * through state guarded by mutex_. Calls such as Write and CloseConnection change that state and
 * then signal an eventfd, which ends the poll in ServeOnce. Received bytes are cut into lines, the
 * responder turns a line into chunks, and these wait in due_, sorted by time, until SendDue writes
 * them. Waiting tests are woken through changed_. The socket helpers also serve the two port
 * classes at the end.
 */
#include "support/fake_controller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tessaran_test {

Fd LoopbackSocket(int receiveBuffer) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw std::system_error(errno, std::system_category(), "socket");
  // The size is set before listen or connect because TCP settles its window scaling during the
  // handshake.
  if (receiveBuffer > 0) {
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  // sin_port stays 0, which makes bind pick a free port; PortOf reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    throw std::system_error(errno, std::system_category(), "bind");
  }
  return fd;
}

std::uint16_t PortOf(const Fd& fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

void Listen(const Fd& fd, int backlog) {
  if (::listen(fd.get(), backlog) != 0) {
    throw std::system_error(errno, std::system_category(), "listen");
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// Starts a connect to the port and reports whether it completed within `wait`.
bool ConnectCompletes(Fd& fd, std::uint16_t port, Ms wait) {
  fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // A nonblocking connect usually returns at once with its handshake still under way. The poll
  // below waits for that to end, and a timeout gives 0 and thus false.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  pollfd p{fd.get(), POLLOUT, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
}

}  // namespace

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) Reset(std::exchange(other.fd_, -1));
  return *this;
}

void Fd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

FakeController::FakeController(Responder responder)
    : listen_(LoopbackSocket()),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      responder_(std::move(responder)) {
  Listen(listen_, 16);
  port_ = PortOf(listen_);
  // The thread starts last, when the socket already listens and port_ is set.
  thread_ = std::thread(&FakeController::Serve, this);
}

FakeController::~FakeController() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The thread may be asleep in poll without a timeout, so setting stop_ alone would leave join
  // waiting.
  Wake();
  thread_.join();
}

void FakeController::SetResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void FakeController::Write(std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    ScheduleLocked(Clock::now(), std::move(bytes));
  }
  Wake();
}

void FakeController::ScheduleLocked(std::chrono::steady_clock::time_point at, std::string bytes,
                                    Then then) {
  // upper_bound places a chunk behind those due at the same time, so equal times keep their
  // scheduling order: 20 added to 10, 20, 30 lands just before 30.
  const auto pos =
      std::upper_bound(due_.begin(), due_.end(), at, [](auto t, const Due& d) { return t < d.at; });
  due_.insert(pos, {at, std::move(bytes), then});
}

void FakeController::KeepOrder() {
  std::lock_guard lock(mutex_);
  keepOrder_ = true;
}

void FakeController::CloseConnection() {
  {
    std::lock_guard lock(mutex_);
    closeAsked_ = true;
  }
  Wake();
}

void FakeController::Wake() const {
  const std::uint64_t one = 1;
  // An eventfd adds up what is written, so several wakes before the next poll merge into one.
  [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
}

template <class Pred>
bool FakeController::WaitFor(Pred pred, Ms timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, pred);
}

bool FakeController::WaitForConnections(std::size_t n, Ms timeout) const {
  return WaitFor([&] { return connections_ >= n; }, timeout);
}

bool FakeController::WaitForLines(std::size_t n, Ms timeout) const {
  return WaitFor([&] { return lines_.size() >= n; }, timeout);
}

bool FakeController::WaitForPeerClose(Ms timeout) const {
  return WaitFor([&] { return peerClosed_; }, timeout);
}

std::size_t FakeController::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::vector<std::string> FakeController::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string FakeController::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void FakeController::Serve() {
  while (ServeOnce()) {
  }
  conn_.Reset();
}

bool FakeController::ServeOnce() {
  int timeout = -1;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return false;
    // The exchange clears the request so that it closes one connection only. The close happens
    // here because conn_ belongs to this thread, and replies still due go with it.
    if (std::exchange(closeAsked_, false)) {
      conn_.Reset();
      due_.clear();
    }
    if (!due_.empty()) {
      // Rounding up keeps poll from returning just before the chunk is due and looping: 0.3 ms
      // becomes 1. An overdue chunk gives a negative value, raised to 0 because poll takes a
      // negative timeout as no limit.
      const auto left = std::chrono::ceil<Ms>(due_.front().at - Clock::now()).count();
      timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
    }
  }
  pollfd fds[3] = {{wake_.get(), POLLIN, 0}, {listen_.get(), POLLIN, 0}, {conn_.get(), POLLIN, 0}};
  const int n = ::poll(fds, conn_ ? 3 : 2, timeout);
  if (n < 0 && errno != EINTR) return false;
  if ((fds[0].revents & POLLIN) != 0) {
    std::uint64_t drained = 0;
    // Reading sets the counter back to 0; otherwise every later poll would return at once.
    [[maybe_unused]] const auto r = ::read(wake_.get(), &drained, sizeof drained);
  }
  if ((fds[1].revents & POLLIN) != 0) Accept();
  if (conn_ && fds[2].revents != 0) ReadConnection();
  SendDue();
  return true;
}

void FakeController::Accept() {
  Fd accepted(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!accepted) return;
  // The move closes any earlier connection. Its unfinished line is dropped too, so it cannot be
  // joined to the new client's first bytes.
  conn_ = std::move(accepted);
  partial_.clear();
  {
    std::lock_guard lock(mutex_);
    ++connections_;
    peerClosed_ = false;
  }
  changed_.notify_all();
}

void FakeController::ReadConnection() {
  char buffer[4096];
  const auto n = ::recv(conn_.get(), buffer, sizeof buffer, 0);
  // A result of 0 is an orderly close and a negative one an error such as a reset; both count as
  // the peer closing, and pending replies are discarded.
  if (n <= 0) {
    conn_.Reset();
    {
      std::lock_guard lock(mutex_);
      peerClosed_ = true;
      due_.clear();
    }
    changed_.notify_all();
    return;
  }
  partial_.append(buffer, static_cast<std::size_t>(n));
  {
    std::lock_guard lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  // One recv can bring several lines or part of one: "A\r\nB" gives the line "A\r\n" and leaves
  // "B" in partial_ until its CR LF arrives.
  for (auto end = partial_.find("\r\n"); end != std::string::npos; end = partial_.find("\r\n")) {
    const std::string line = partial_.substr(0, end + 2);
    partial_.erase(0, end + 2);
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      // Taken before the push, so the first line has index 0. lines_ is not cleared on a new
      // connection, so the numbering carries on.
      index = lines_.size();
      lines_.push_back(line);
    }
    changed_.notify_all();
    Answer(line, index);
  }
}

void FakeController::Answer(const std::string& line, std::size_t index) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    responder = responder_;
  }
  if (!responder) return;
  auto at = Clock::now();
  std::lock_guard lock(mutex_);
  for (auto& chunk : responder(line, index)) {
    // Delays add up: chunks with delays of 10 and 20 ms go out 10 and 30 ms after the starting
    // time.
    at += chunk.delay;
    // With an earlier reply due at 50 ms, one computed for 40 ms moves to 50 and is queued behind
    // it.
    if (keepOrder_) at = lastAnswer_ = std::max(at, lastAnswer_);
    ScheduleLocked(at, std::move(chunk.bytes), chunk.then);
  }
}

void FakeController::SendDue() {
  // Due chunks are moved out first, so that sending happens without mutex_ held.
  std::vector<Due> now;
  {
    std::lock_guard lock(mutex_);
    while (!due_.empty() && due_.front().at <= Clock::now()) {
      now.push_back(std::move(due_.front()));
      due_.erase(due_.begin());
    }
  }
  for (const Due& due : now) {
    // Once a chunk has ended the connection, the remaining ones in this batch are dropped.
    if (!conn_) break;
    if (!due.bytes.empty()) ::send(conn_.get(), due.bytes.data(), due.bytes.size(), MSG_NOSIGNAL);
    if (due.then == Then::Reset) {
      const linger hard{1, 0};
      ::setsockopt(conn_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    if (due.then != Then::Nothing) {
      conn_.Reset();
      std::lock_guard lock(mutex_);
      due_.clear();  // what was still due belonged to the connection just ended
    }
  }
}

RefusingPort::RefusingPort() : socket_(LoopbackSocket()), port_(PortOf(socket_)) {}

UnresponsiveListener::UnresponsiveListener() : listen_(LoopbackSocket()) {
  Listen(listen_, 0);
  port_ = PortOf(listen_);
  // Nobody accepts, so the queue fills; the first connect that gets no answer shows it is full.
  for (int i = 0; i < 16 && !full_; ++i) {
    Fd filler;
    // The fillers stay open in fillers_, so the places they take in the queue remain occupied for
    // the listener's lifetime.
    full_ = !ConnectCompletes(filler, port_, Ms(300));
    fillers_.push_back(std::move(filler));
  }
}

}  // namespace tessaran_test
