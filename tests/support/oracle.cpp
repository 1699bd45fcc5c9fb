#include "support/oracle.h"

#include <cstdio>

namespace tessaran_test {

std::string Sum(std::string_view s) {
  unsigned total = 0;
  for (const unsigned char c : s) total += c;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", total & 0xFFU);
  return hex;
}

std::string Line(std::string_view body) {
  return std::string(body) + Sum(body) + "\r\n";
}

}  // namespace tessaran_test
