/*
 * Turns each byte into printable ASCII on its own, doubling backslashes so that the result stays
 * unambiguous.
 */
#include "simulator/escape.h"

#include <cstdio>

namespace Tessaran::Simulator {

std::string Escape(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\r') {
      out.append("\\r");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\\') {
      out.append("\\\\");
    } else if (c >= 0x20 && c <= 0x7E) {
      out.push_back(c);
    } else {
      char hex[5];
      // Without the cast a negative char would widen with its sign; byte 0xFF gives \xFF.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out.append(hex);
    }
  }
  return out;
}

}  // namespace Tessaran::Simulator
