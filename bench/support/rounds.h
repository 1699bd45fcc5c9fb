#pragma once

// One asynchronous SetLevel round to N controllers connected to the peer, through Controller and
// as a single thread of C would do it with epoll: what the benchmarks and the system-call probe
// measure.

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tessaran/controller/io_context.h>
#include <tessaran/tessaran.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/figure.h"
#include "support/loopback.h"
#include "support/peer.h"

namespace tessaran_bench {

inline Tessaran::ControllerOptions OptionsFor(std::uint16_t port) {
  Tessaran::ControllerOptions o;
  o.host = "127.0.0.1";
  o.port = port;
  o.checksum = true;  // the frame the plain client writes: DimmerFrame()
  return o;
}

// `n` controllers on `engine`, all connected to the peer.
inline std::vector<std::unique_ptr<Tessaran::Controller>> Plant(
    std::size_t n, const std::shared_ptr<Tessaran::ControllerEngine>& engine) {
  RaiseFileLimit();
  std::vector<std::unique_ptr<Tessaran::Controller>> plant;
  std::vector<std::future<Tessaran::Outcome>> connects;
  for (std::size_t i = 0; i < n; ++i) {
    plant.push_back(std::make_unique<Tessaran::Controller>(OptionsFor(PeerPort()), engine));
    connects.push_back(plant.back()->ConnectAsync());
  }
  for (auto& c : connects) {
    if (!c.get()) throw std::runtime_error("connect failed");
  }
  return plant;
}

inline std::vector<std::unique_ptr<BlockingClient>> PlainClients(std::size_t n) {
  RaiseFileLimit();
  std::vector<std::unique_ptr<BlockingClient>> clients;
  for (std::size_t i = 0; i < n; ++i) {
    clients.push_back(std::make_unique<BlockingClient>(PeerPort()));
  }
  return clients;
}

// Waits until `n` completions have come and says whether all were accepted.
class Tally {
 public:
  // Wakes the waiter after letting go of the lock, so that it does not wake only to wait for it.
  void Add(bool accepted) {
    bool all = false;
    {
      std::lock_guard lock(mutex_);
      ++done_;
      ok_ = ok_ && accepted;
      all = done_ >= expected_;
    }
    if (all) changed_.notify_all();
  }
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    expected_ = n;
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_ >= expected_; });
    const bool ok = ok_ && done_ >= n;
    done_ = 0;
    ok_ = true;
    return ok;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t done_ = 0;
  std::size_t expected_ = SIZE_MAX;
  bool ok_ = true;
};

// One asynchronous SetLevel to each controller of the plant, until every reply is in.
class LibraryRound {
 public:
  explicit LibraryRound(std::size_t n)
      : engine_(std::make_shared<Tessaran::ControllerEngine>(1)), plant_(Plant(n, engine_)) {}
  bool operator()() {
    for (auto& c : plant_) {
      c->SetLevelAsync(1, 100, [this](Tessaran::Outcome out) { tally_.Add(out.accepted); });
    }
    return tally_.WaitFor(plant_.size());
  }

 private:
  Tally tally_;
  std::shared_ptr<Tessaran::ControllerEngine> engine_;
  std::vector<std::unique_ptr<Tessaran::Controller>> plant_;
};

// The same round on an engine that the host's own thread runs (an io_context it owns): the
// thread that sends runs every completion too, so no thread waits for another, as in the plain
// client.
class HostLoopRound {
 public:
  explicit HostLoopRound(std::size_t n) : engine_(Tessaran::MakeControllerEngine(io_)) {
    RaiseFileLimit();
    for (std::size_t i = 0; i < n; ++i) {
      plant_.push_back(std::make_unique<Tessaran::Controller>(OptionsFor(PeerPort()), engine_));
      plant_.back()->ConnectAsync([this](Tessaran::Outcome out) { Count(out.accepted); });
    }
    if (!RunUntilCounted()) throw std::runtime_error("connect failed");
  }
  // A controller's destruction waits for its engine, so another thread runs the loop meanwhile.
  ~HostLoopRound() {
    auto work = asio::make_work_guard(io_);
    io_.restart();
    std::thread runner([this] { io_.run(); });
    plant_.clear();
    engine_.reset();
    work.reset();
    runner.join();
  }
  HostLoopRound(const HostLoopRound&) = delete;
  HostLoopRound& operator=(const HostLoopRound&) = delete;

  bool operator()() {
    for (auto& c : plant_) {
      c->SetLevelAsync(1, 100, [this](Tessaran::Outcome out) { Count(out.accepted); });
    }
    return RunUntilCounted();
  }

 private:
  void Count(bool accepted) {
    ok_ = ok_ && accepted;
    if (++done_ == plant_.size()) io_.stop();
  }
  // Every command ends, at the latest by its reply timeout, so the loop ends too.
  bool RunUntilCounted() {
    io_.restart();
    io_.run();
    const bool ok = ok_ && done_ == plant_.size();
    done_ = 0;
    ok_ = true;
    return ok;
  }

  asio::io_context io_{1};
  std::shared_ptr<Tessaran::ControllerEngine> engine_;
  std::vector<std::unique_ptr<Tessaran::Controller>> plant_;
  std::size_t done_ = 0;
  bool ok_ = true;
};

// The machine's own cost of a round, as one thread of C would do it: every frame written, then
// one epoll loop reading every reply line.
class EpollRound {
 public:
  explicit EpollRound(std::size_t n) : clients_(PlainClients(n)), epoll_(::epoll_create1(0)) {
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      const int fd = clients_[i]->fd();
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      Watch(fd, i);
    }
    lines_.resize(clients_.size());
  }

  bool operator()() {
    Send();
    std::size_t remaining = clients_.size();
    while (remaining > 0) {
      const int lines = Collect(10000);
      if (lines < 0) return false;
      remaining -= static_cast<std::size_t>(lines);
    }
    return true;
  }

 protected:
  void Send() {
    for (auto& c : clients_) ::send(c->fd(), frame_.data(), frame_.size(), MSG_NOSIGNAL);
  }
  // Waits for input once and reads it: the reply lines completed, or -1 when none came in time.
  // An event of an index past the clients' is another descriptor's: it counts as none.
  int Collect(int timeoutMs) {
    const int n = ::epoll_wait(epoll_.get(), events_.data(), events_.size(), timeoutMs);
    if (n <= 0) return -1;
    int lines = 0;
    for (int k = 0; k < n; ++k) {
      const std::size_t i = events_[k].data.u64;
      if (i >= clients_.size()) continue;
      const ssize_t got = ::read(clients_[i]->fd(), buffer_.data(), buffer_.size());
      if (got <= 0) continue;
      lines_[i].append(buffer_.data(), static_cast<std::size_t>(got));
      if (lines_[i].ends_with("\r\n")) {
        lines_[i].clear();
        ++lines;
      }
    }
    return lines;
  }
  void Watch(int fd, std::uint64_t index) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = index;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &e);
  }
  [[nodiscard]] std::size_t size() const { return clients_.size(); }

 private:
  std::vector<std::unique_ptr<BlockingClient>> clients_;
  Fd epoll_;
  std::vector<std::string> lines_;
  std::string frame_ = DimmerFrame();
  // Set up once, not for every wait: the reference's loop carries no work a C client would not.
  std::array<epoll_event, 256> events_{};
  std::array<char, 256> buffer_{};
};

// The plain round as a library with a thread of its own does it: the host thread writes every
// frame and waits (a Tally, as LibraryRound's host does); a second thread, blocked in epoll_wait
// throughout, reads the replies and wakes the host once all are in. What separates this from
// EpollRound is the hand-off between two threads alone.
class HandedEpollRound : private EpollRound {
 public:
  explicit HandedEpollRound(std::size_t n) : EpollRound(n), stop_(::eventfd(0, EFD_NONBLOCK)) {
    Watch(stop_.get(), UINT64_MAX);
    reader_ = std::thread([this] { Read(); });
  }
  ~HandedEpollRound() {
    stopping_ = true;
    const std::uint64_t one = 1;
    static_cast<void>(::write(stop_.get(), &one, sizeof one));
    reader_.join();
  }
  HandedEpollRound(const HandedEpollRound&) = delete;
  HandedEpollRound& operator=(const HandedEpollRound&) = delete;

  bool operator()() {
    Send();
    return tally_.WaitFor(size());
  }

 private:
  void Read() {
    while (!stopping_) {
      const int lines = Collect(1000);
      for (int i = 0; i < lines; ++i) tally_.Add(true);
    }
  }

  Fd stop_;
  std::atomic<bool> stopping_{false};
  Tally tally_;
  std::thread reader_;
};

}  // namespace tessaran_bench
