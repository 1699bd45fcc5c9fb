#pragma once

// The line layout every command frame shares: "@", channel field, body, optional ID field,
// optional checksum, CR LF.

#include <cstddef>
#include <string>
#include <string_view>

namespace Tessaran::frame {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr char kStart = '@';
// "@", the two-character channel field and the command or answer letter.
inline constexpr std::size_t kHeaderLength = 4;

constexpr bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// Low byte of the byte sum as two upper-case hex digits; a non-ASCII character counts as '?'.
void AppendChecksum(std::string& out, std::string_view text);
std::string Checksum(std::string_view text);

// Removes every CR and LF, wherever they stand: lines are measured without them.
void RemoveLineEnds(std::string& line);

// Whether the last two characters of `line` are the checksum of every character before them
// (exact comparison, so a lower-case checksum fails).
bool EndsWithChecksum(std::string_view line);

// Starts a frame in `out` (clearing it, keeping its capacity): "@" + channel field.
void Begin(std::string& out, std::string_view channelField);

// Ends the frame begun in `out`: ID field (when not empty), checksum (when asked), CR LF.
void Finish(std::string& out, std::string_view idField, bool withChecksum);

}  // namespace Tessaran::frame
