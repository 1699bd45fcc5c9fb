// The benchmarks' peer: the least a controller can be. One thread, one epoll loop, every
// connection on one loopback port; each line that ends in CR LF is answered at once with the
// same reply. It runs in a process of its own, so the client's figures hold none of its cost.
//
//   tessaran_bench_peer REPLY [CPU]
//
// It prints its port on a line of its own, then serves until its standard input closes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace {

void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void PinTo(const char* cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(std::atoi(cpu), &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) Fail("sched_setaffinity");
}

void RaiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int Listen() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind");
  if (::listen(fd, 4096) != 0) Fail("listen");
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  std::printf("%u\n", ntohs(address.sin_port));
  std::fflush(stdout);
  return fd;
}

void Watch(int epoll, int fd) {
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = fd;
  if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e) != 0) Fail("epoll_ctl");
}

void AcceptAll(int epoll, int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Watch(epoll, fd);
  }
}

// Answers every whole line that has come; false once the connection has ended.
bool Serve(int fd, std::string& pending, const std::string& reply) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  if (n < 0) return true;
  pending.append(buffer, static_cast<std::size_t>(n));
  std::string out;
  for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
    pending.erase(0, end + 2);
    out += reply;
  }
  // A reply this short always fits an empty loopback send buffer.
  return out.empty() || ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPLY [CPU]\n", argv[0]);
    return 64;
  }
  if (argc > 2) PinTo(argv[2]);
  RaiseFileLimit();
  const std::string reply = std::string(argv[1]) + "\r\n";
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const int listener = Listen();
  Watch(epoll, listener);
  Watch(epoll, STDIN_FILENO);
  std::unordered_map<int, std::string> pending;
  epoll_event events[256];
  for (;;) {
    const int n = ::epoll_wait(epoll, events, 256, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("epoll_wait");
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == STDIN_FILENO) return 0;  // the benchmark has gone
      if (fd == listener) {
        AcceptAll(epoll, listener);
      } else if (!Serve(fd, pending[fd], reply)) {
        pending.erase(fd);
        ::close(fd);
      }
    }
  }
}
