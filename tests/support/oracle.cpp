/*
 * Builds the expected wire lines with printf formatting and a plain byte sum. DimmerLine and
 * OkLine format a body and pass it to Line, which appends its Sum and CR LF.
 */
#include "support/oracle.h"

#include <cstdio>

namespace tessaran_test {

std::string Sum(std::string_view s) {
  unsigned total = 0;
  for (const unsigned char c : s) total += c;
  char hex[3];
  // "@00F100" adds up to 0x177, and the mask keeps 77.
  std::snprintf(hex, sizeof hex, "%02X", total & 0xFFU);
  return hex;
}

std::string Line(std::string_view body) {
  return std::string(body) + Sum(body) + "\r\n";
}

std::string DimmerLine(int channel, int level, std::optional<int> id) {
  char frame[32];
  if (id) {
    std::snprintf(frame, sizeof frame, "@%02dF%03d%02d", channel, level, *id);
  } else {
    std::snprintf(frame, sizeof frame, "@%02dF%03d", channel, level);
  }
  return Line(frame);
}

std::string OkLine(int channel, std::optional<int> id) {
  char frame[32];
  if (id) {
    std::snprintf(frame, sizeof frame, "@%02dO%02d", channel, *id);
  } else {
    std::snprintf(frame, sizeof frame, "@%02dO", channel);
  }
  return Line(frame);
}

}  // namespace tessaran_test
