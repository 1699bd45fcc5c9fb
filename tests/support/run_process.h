#pragma once

// Runs a program to its end and collects what it wrote, for tests of command-line tools.

#include <chrono>
#include <string>
#include <vector>

namespace tessaran_test {

struct ProcessResult {
  int status = -1;  // exit status; -1 when it did not exit normally in time
  std::string out;  // standard output
  std::string err;  // standard error
};

// Standard input is /dev/null. A program still running after `timeout` is killed.
ProcessResult RunProcess(const std::string& path, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tessaran_test
