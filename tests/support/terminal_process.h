#pragma once

// A program run on a pseudo-terminal, as a user at a terminal runs it: its standard output is a
// terminal, and writing "\x03" sends it Ctrl-C through the line discipline.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessaran_test {

class TerminalProcess {
 public:
  // Throws std::system_error when the terminal or the process cannot be made.
  TerminalProcess(const std::string& path, const std::vector<std::string>& args);
  // Kills the program if it still runs, and reaps it.
  ~TerminalProcess();
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  // Reads what the program wrote until `text` has appeared `times` times in all of it, or the
  // timeout passes; returns whether it did.
  bool WaitFor(const std::string& text, int times, std::chrono::milliseconds timeout);
  // Types on its terminal.
  void Type(const std::string& keys);
  // Reads until the program closes the terminal, then reaps it: its exit status, or -1 when it
  // did not exit normally within the timeout.
  int Wait(std::chrono::milliseconds timeout);
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(std::chrono::milliseconds timeout);  // false at the end of output or timeout

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
};

}  // namespace tessaran_test
