#pragma once

// The platform's converter from UTF-8 to code page 932: iconv on POSIX systems, the Windows
// code page functions on Windows.

#include <memory>
#include <string>
#include <string_view>

namespace Tessaran::transport {

class CodePage932 {
 public:
  CodePage932();  // throws std::system_error when the platform has no such converter
  ~CodePage932();
  CodePage932(const CodePage932&) = delete;
  CodePage932& operator=(const CodePage932&) = delete;

  // Appends the form of one whole UTF-8 character; false when code page 932 has none.
  bool Append(std::string_view character, std::string& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Tessaran::transport
