#pragma once

// A program left running while a test talks to it, such as `tessaran simulate`: its standard
// output is read line by line, and destruction ends it (SIGTERM, then SIGKILL after a bound) and
// reaps it.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessaran_test {

class BackgroundProcess {
 public:
  // Standard input is /dev/null and standard error is the test's own. Throws std::system_error
  // when the program cannot be started.
  BackgroundProcess(const std::string& path, const std::vector<std::string>& args);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The next line of standard output without its LF; nothing if none completes in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace tessaran_test
