#pragma once

// How the platform layer reports a failure: the code a call failed with, whose code it is
// (errno or getaddrinfo's own) and where it happened, so the cause reaches the debug output
// instead of being dropped on the way up.

#include <string>

namespace Tessaran::platform {

struct Status {
  enum Domain { Errno, Resolver };

  int code = 0;  // 0: success
  Domain domain = Errno;
  const char* where = "";  // a string literal naming the call

  static Status Ok() { return {}; }
  static Status FromErrno(const char* where, int code) { return {code, Errno, where}; }
  static Status FromResolver(const char* where, int code) { return {code, Resolver, where}; }

  [[nodiscard]] bool ok() const { return code == 0; }
  // "where: description"; "ok" for success.
  [[nodiscard]] std::string Message() const;
};

}  // namespace Tessaran::platform
