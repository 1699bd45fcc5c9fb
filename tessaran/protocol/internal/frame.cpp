#include "tessaran/protocol/internal/frame.h"

#include <string>

#include "tessaran/util/internal/text.h"

namespace Tessaran::frame {

namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

// Byte sum of the text as ASCII, where a character outside ASCII counts as one '?'.
unsigned AsciiSum(std::string_view text) {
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
  return sum;
}

}  // namespace

void AppendChecksum(std::string& out, std::string_view text) {
  const unsigned sum = AsciiSum(text);
  out.push_back(kHex[(sum >> 4U) & 0xFU]);
  out.push_back(kHex[sum & 0xFU]);
}

std::string Checksum(std::string_view text) {
  std::string out;
  AppendChecksum(out, text);
  return out;
}

void RemoveLineEnds(std::string& line) {
  std::erase_if(line, IsLineEnd);
}

bool EndsWithChecksum(std::string_view line) {
  // An ASCII byte is always a character of its own and the checksum is two ASCII digits, so
  // only a line ending in two ASCII bytes can match, and its body is all bytes before them.
  if (line.size() < 2) return false;
  const std::size_t body = line.size() - 2;
  const unsigned sum = AsciiSum(line.substr(0, body));
  return line[body] == kHex[(sum >> 4U) & 0xFU] && line[body + 1] == kHex[sum & 0xFU];
}

void Begin(std::string& out, std::string_view channelField) {
  out.clear();
  out.push_back(kStart);
  out.append(channelField);
}

void Finish(std::string& out, std::string_view idField, bool withChecksum) {
  out.append(idField);
  if (withChecksum) AppendChecksum(out, out);
  out.append(kLineEnd);
}

}  // namespace Tessaran::frame
