#pragma once

// The two encodings of the wire: commands go out as Shift_JIS (code page 932), replies come in
// as UTF-8.

#include <string>
#include <string_view>

namespace Tessaran::transport {

// ASCII passes unchanged. A character without a code page 932 form, or a byte that is not valid
// UTF-8, becomes "?". Throws std::system_error when the platform has no code page 932 converter
// (only text with non-ASCII characters needs it).
std::string EncodeShiftJis(std::string_view utf8);

// Valid UTF-8 out of any bytes: each maximal invalid subsequence becomes U+FFFD.
std::string DecodeUtf8Lossy(std::string_view bytes);

}  // namespace Tessaran::transport
