#pragma once

// What every harness shares: the choice bytes at the front of an input, the way a broken
// property is reported, and checks written apart from the library so that the two check each
// other.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tessaran_fuzz {

// The first bytes of an input pick the case (series, mode, protocol, ...); the rest is the text
// under test. A choice past the end of the input reads as 0.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next choice byte reduced to [0, count).
  unsigned Choose(unsigned count) {
    if (rest_.empty()) return 0;
    const auto byte = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return byte % count;
  }

  std::string Rest() const { return std::string(rest_); }

 private:
  std::string_view rest_;
};

// Prints the property and the text it failed on, then aborts: libFuzzer keeps the input as a
// crash artifact, so a broken property counts as a finding like any crash.
[[noreturn]] inline void Fail(const char* property, std::string_view text) {
  std::fprintf(stderr, "property broken: %s\ntext (%zu bytes):", property, text.size());
  for (const char c : text) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

inline void Require(bool holds, const char* property, std::string_view text) {
  if (!holds) Fail(property, text);
}

// Strict UTF-8 by the code-point ranges: no overlong forms, no surrogates, nothing past
// U+10FFFF, no truncated sequence.
inline bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if ((b & 0xE0) == 0xC0) {
      n = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// A frame without its final CR LF: what the simulated controller's Handle takes.
inline std::string Bare(std::string_view frame) {
  if (frame.ends_with("\r\n")) frame.remove_suffix(2);
  return std::string(frame);
}

inline std::string WithoutLineEnds(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// The checksum of a frame worked out here: low byte of the byte sum, two upper-case hex digits.
// Only for ASCII text (the simulator's replies).
inline std::string AsciiChecksum(std::string_view s) {
  unsigned sum = 0;
  for (const char c : s) sum += static_cast<unsigned char>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFFU);
  return hex;
}

}  // namespace tessaran_fuzz
