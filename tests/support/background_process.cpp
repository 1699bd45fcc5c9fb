/*
 * Runs a program with its standard output on a pipe, hands that output out line by line and ends
 * the program on destruction. The constructor sets pid_ and out_, which ReadLine and the
 * destructor rely on. ReadLine moves bytes from the pipe into buffer_ and cuts lines from it, so
 * text after one LF waits there for the next call.
 */
#include "support/background_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "support/argument_vector.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace tessaran_test {
namespace {

using Clock = std::chrono::steady_clock;

// How long a stopped program may take to end before it is killed.
constexpr std::chrono::seconds kStopBound{10};

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& path,
                                     const std::vector<std::string>& args) {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  ArgumentVector argv(path, args);
  const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process kept the write end open, reading would never report end of file after the
  // program has ended.
  close(fds[1]);
  out_ = fds[0];
  // posix_spawn returns its error number instead of setting errno. A constructor that throws gets
  // no destructor call, so the read end is closed here.
  if (rc != 0) {
    close(out_);
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + path);
  }
}

BackgroundProcess::~BackgroundProcess() {
  kill(pid_, SIGTERM);
  // A pidfd turns readable when the program has ended, so the bound needs no polling loop.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  pollfd ended{pidfd, POLLIN, 0};
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(kStopBound);
  // The 10 s bound becomes 10000 ms; a poll result of 0 means it ran out. Without a pidfd there is
  // nothing to wait on, so SIGKILL follows at once. The pid cannot be reused before waitpid reaps
  // it.
  if (pidfd < 0 || poll(&ended, 1, static_cast<int>(bound.count())) <= 0) kill(pid_, SIGKILL);
  if (pidfd >= 0) close(pidfd);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  close(out_);
}

std::optional<std::string> BackgroundProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      return line;
    }
    // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return std::nullopt;
    if (fd.revents == 0) continue;
    std::array<char, 4096> chunk{};
    const ssize_t n = read(out_, chunk.data(), chunk.size());
    // At end of file, text without a closing LF stays in buffer_ and is not returned.
    if (n == 0 || (n < 0 && errno != EINTR)) return std::nullopt;
    if (n > 0) buffer_.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace tessaran_test
