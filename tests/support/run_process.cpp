/*
 * Spawns a program with its output and error on two pipes and gathers both until they close or
 * time runs out. RunProcess sets up the pipes and the child, Drain reads them side by side, and
 * the child is then reaped and its status worked out. Reading both at once matters: a child
 * blocked on a full error pipe would never finish its output.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "support/argument_vector.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace tessaran_test {
namespace {

// Owns both ends of a pipe; -1 marks an end that is already closed, so the destructor does not
// close it twice.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    std::array<int, 2> fds{};
    // Close-on-exec keeps the original pipe ends out of the child, which gets only the copies made
    // by dup2 as descriptors 1 and 2.
    if (pipe2(fds.data(), O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseWrite() {
    close(write);
    write = -1;
  }
};

// Reads both pipes until both are closed or the deadline passes; false on the deadline.
bool Drain(Pipe& out, Pipe& err, ProcessResult& result,
           std::chrono::steady_clock::time_point deadline) {
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // poll ignores negative descriptors, so a pipe that has ended drops out while the other is
    // still read.
    std::array<pollfd, 2> fds{
        {{outOpen ? out.read : -1, POLLIN, 0}, {errOpen ? err.read : -1, POLLIN, 0}}};
    // After an interrupted poll, revents is still 0 for both, so the loop below skips them and the
    // time left is worked out again.
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return false;
    }
    std::array<char, 4096> buf{};
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
  }
  return true;
}

}  // namespace

ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout) {
  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  ArgumentVector argv(path, args);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + path);
  // The parent must drop its write ends, or the reads would never see end of file and Drain would
  // run to the deadline.
  out.CloseWrite();
  err.CloseWrite();

  ProcessResult result;
  const bool finished = Drain(out, err, result, std::chrono::steady_clock::now() + timeout);
  if (!finished) kill(pid, SIGKILL);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A killed program, or one ended by a signal, keeps the default status -1.
  if (finished && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

}  // namespace tessaran_test
