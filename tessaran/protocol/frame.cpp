/*
 * Writes and verifies the line layout of a frame. Begin resets the buffer, the caller appends the
 * body, and Finish adds ID, checksum and line end, in that order since the checksum covers what
 * precedes it.
 */
#include "tessaran/protocol/frame.h"

#include <string>

#include "tessaran/util/text.h"

namespace Tessaran::frame {

void AppendChecksum(std::string& out, std::string_view text) {
  // The sum is complete before the first push_back: Finish passes `out` as both arguments, and
  // growing it could leave `text` dangling.
  unsigned sum = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      sum += c;
      ++pos;
    } else {
      sum += '?';
      pos += text::CharBytes(text, pos);
    }
  }
  constexpr std::string_view kHex = "0123456789ABCDEF";
  // High digit first: "@00" sums to 0xA0 and gives "A0".
  out.push_back(kHex[(sum >> 4U) & 0xFU]);
  out.push_back(kHex[sum & 0xFU]);
}

std::string Checksum(std::string_view text) {
  std::string out;
  AppendChecksum(out, text);
  return out;
}

void RemoveLineEnds(std::string& line) {
  std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
}

bool EndsWithChecksum(std::string_view line) {
  const std::size_t count = text::CharCount(line);
  if (count < 2) return false;
  const std::string_view body = text::CharSubstr(line, 0, count - 2);
  return line.substr(body.size()) == Checksum(body);
}

void Begin(std::string& out, std::string_view channelField) {
  out.clear();
  out.push_back('@');
  out.append(channelField);
}

void Finish(std::string& out, std::string_view idField, bool withChecksum) {
  out.append(idField);
  if (withChecksum) AppendChecksum(out, out);
  out.append(kLineEnd);
}

}  // namespace Tessaran::frame
