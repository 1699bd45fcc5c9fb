#pragma once

// An in-test controller on 127.0.0.1: a listener on port 0 that records what it receives and
// answers each CR LF line as told, plus ports that refuse or never answer a connect.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaran_test {

using Ms = std::chrono::milliseconds;

// Owns a descriptor; the fixtures do not lean on the library's own helpers.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A TCP socket bound to 127.0.0.1 on an ephemeral port (SO_RCVBUF first when `receiveBuffer` > 0),
// its port, and listening on it.
Fd LoopbackSocket(int receiveBuffer = 0);
std::uint16_t PortOf(const Fd& fd);
void Listen(const Fd& fd, int backlog);

// What the controller does with the connection right after writing a chunk.
enum class Then {
  Nothing,
  Close,  // an orderly close: the client reads 0 bytes once it has read what came before
  Reset,  // a close with SO_LINGER 0: the client's next read fails with ECONNRESET
};

// One piece of an answer, written `delay` after the piece before it (or after the line came in).
struct Chunk {
  std::string bytes;
  Ms delay{0};
  Then then = Then::Nothing;
};

class FakeController {
 public:
  // Gets each complete line (CR LF included) with its index over the controller's whole life,
  // on the controller's thread; returns what to write back (nothing: stay silent).
  using Responder = std::function<std::vector<Chunk>(const std::string& line, std::size_t index)>;

  explicit FakeController(Responder responder = {});
  ~FakeController();
  FakeController(const FakeController&) = delete;
  FakeController& operator=(const FakeController&) = delete;

  std::uint16_t port() const { return port_; }
  void SetResponder(Responder responder);
  // From now on no reply goes out before one answered earlier, however their delays fall: a
  // responder reads the clock a moment after the line came, and under load that moment can be
  // longer than the gap it keeps between two replies.
  void KeepOrder();

  // Writes to the current connection now.
  void Write(std::string bytes);
  // Closes the current connection from this side (the client reads 0 bytes).
  void CloseConnection();

  bool WaitForConnections(std::size_t n, Ms timeout) const;
  bool WaitForLines(std::size_t n, Ms timeout) const;
  // The client has closed the current connection.
  bool WaitForPeerClose(Ms timeout) const;

  std::size_t Connections() const;
  std::vector<std::string> Lines() const;
  std::string Received() const;

 private:
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::string bytes;
    Then then;
  };

  void Serve();
  bool ServeOnce();
  void Accept();
  void ReadConnection();
  void Answer(const std::string& line, std::size_t index);
  void SendDue();
  void ScheduleLocked(std::chrono::steady_clock::time_point at, std::string bytes,
                      Then then = Then::Nothing);
  void Wake() const;
  template <class Pred>
  bool WaitFor(Pred pred, Ms timeout) const;

  Fd listen_;
  Fd wake_;
  Fd conn_;  // the controller thread's only
  std::uint16_t port_ = 0;
  std::string partial_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Responder responder_;
  std::vector<Due> due_;
  bool keepOrder_ = false;
  std::chrono::steady_clock::time_point lastAnswer_;  // with keepOrder_: the latest reply's time
  bool closeAsked_ = false;
  bool stop_ = false;
  std::string received_;
  std::vector<std::string> lines_;
  std::size_t connections_ = 0;
  bool peerClosed_ = false;
  std::thread thread_;
};

// A loopback port that refuses every connect: bound, never listening, so nobody else can take
// it while the test runs.
class RefusingPort {
 public:
  RefusingPort();
  std::uint16_t port() const { return port_; }

 private:
  Fd socket_;
  std::uint16_t port_ = 0;
};

// A loopback listener whose backlog is full: a further connect gets no answer at all.
class UnresponsiveListener {
 public:
  UnresponsiveListener();
  std::uint16_t port() const { return port_; }
  // False if the backlog could not be filled (the test cannot show what it wants then).
  bool full() const { return full_; }

 private:
  Fd listen_;
  std::vector<Fd> fillers_;
  std::uint16_t port_ = 0;
  bool full_ = false;
};

}  // namespace tessaran_test
