#pragma once

// Pseudo-terminals for serial-line tests, no hardware needed.
//
// PtyPair opens both ends of a fresh pseudo-terminal in raw mode: a test plays the controller on
// `master` while the code under test opens `path` (the far end) as its serial line. PtyLine is
// a plain blocking client of a device path: it writes bytes and reads lines ending in CR LF.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tessaran/transport/internal/unique_fd.h"

namespace Tessaran::Testing {

struct PtyPair {
  // Throws std::system_error when no pseudo-terminal can be had.
  PtyPair();
  Tessaran::transport::UniqueFd master;
  Tessaran::transport::UniqueFd slave;  // kept open so the line does not hang up meanwhile
  std::string path;
};

// A byte stream on a descriptor, with line reads bounded in time.
class PtyLine {
 public:
  // Opens the device in raw mode; throws std::system_error.
  explicit PtyLine(const std::string& path);
  // Takes a descriptor it does not own (e.g. PtyPair::master).
  static PtyLine Borrow(int fd);

  void Send(std::string_view bytes);
  // The next line with its CR LF, or nothing when none completes in time or the line hung up.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kPatience);
  // Everything that arrives within the window.
  std::string ReadFor(std::chrono::milliseconds window);

  static constexpr std::chrono::milliseconds kPatience{5000};

 private:
  PtyLine() = default;
  bool Fill(std::chrono::steady_clock::time_point deadline);

  Tessaran::transport::UniqueFd owned_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace Tessaran::Testing
