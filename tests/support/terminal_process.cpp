/*
 * Runs a program on its own pseudo-terminal and plays the user at the other end. The constructor
 * forks, ReadSome adds whatever arrives to output_, and WaitFor and Wait call it in a loop against
 * a deadline. pid_ stays positive until Wait has reaped the child, which tells the destructor
 * whether there is still a process to kill.
 */
#include "support/terminal_process.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "support/argument_vector.h"

namespace tessaran_test {

TerminalProcess::TerminalProcess(const std::string& path, const std::vector<std::string>& args) {
  // Built before the fork, so the child has nothing to do but execv.
  ArgumentVector argv(path, args);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 120;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
  if (pid_ == 0) {
    execv(path.c_str(), argv.get());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; 127 is the status shells use for a command not found.
    _exit(127);
  }
}

TerminalProcess::~TerminalProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool TerminalProcess::ReadSome(std::chrono::milliseconds timeout) {
  pollfd fd{master_, POLLIN, 0};
  const int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  std::array<char, 4096> buf{};
  const ssize_t n = read(master_, buf.data(), buf.size());
  if (n <= 0) return false;  // EIO: the program closed its side
  output_.append(buf.data(), static_cast<std::size_t>(n));
  return true;
}

bool TerminalProcess::WaitFor(const std::string& text, int times,
                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Counts afresh over the whole output on each pass, so a text split between two reads is still
    // found and earlier output counts too.
    int found = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos;
         at = output_.find(text, at + text.size())) {
      ++found;
    }
    if (found >= times) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    ReadSome(left);
  }
}

void TerminalProcess::Type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::system_error(errno, std::generic_category(), "write to terminal");
  }
}

int TerminalProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Exit is checked only when 50 ms bring no output or the terminal has closed, so pending
    // output is collected first.
    if (!ReadSome(std::chrono::milliseconds(50))) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // The pid may be reused once reaped, so the destructor must not signal it.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
  }
  // pid_ is kept after a timeout, leaving the destructor to kill and reap the program.
  return -1;
}

}  // namespace tessaran_test
