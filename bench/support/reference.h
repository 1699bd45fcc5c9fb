#pragma once

// Pieces the hand-written references share: what a C programmer would write with snprintf and
// a loop, byte by byte, for lines known to be ASCII.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace tessaran_bench {

inline unsigned ByteSum(const char* p, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(p[i]);
  return sum & 0xFFU;
}

// Ends the frame of `n` characters in `buf`: the checksum when asked, then CR LF.
inline int FinishFrame(char* buf, int n, std::size_t cap, bool checksum) {
  const auto at = static_cast<std::size_t>(n);
  if (checksum) return n + std::snprintf(buf + at, cap - at, "%02X\r\n", ByteSum(buf, at));
  return n + std::snprintf(buf + at, cap - at, "\r\n");
}

// Whether the last two characters are the checksum of those before them.
inline bool ChecksumMatches(std::string_view line) {
  if (line.size() < 2) return false;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", ByteSum(line.data(), line.size() - 2));
  return std::memcmp(line.data() + line.size() - 2, hex, 2) == 0;
}

inline void StripLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

// The value of `width` decimal digits at `pos`, or -1 when one of them is no digit.
inline int Digits(std::string_view s, std::size_t pos, std::size_t width) {
  if (pos + width > s.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

}  // namespace tessaran_bench
