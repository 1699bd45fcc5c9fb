/*
 * Walks the input one decoded character at a time, advancing by the length DecodeUtf8 reports.
 * Encoding hands non-ASCII characters to a converter built for that call; decoding copies valid
 * bytes through and substitutes the rest.
 */
#include "tessaran/transport/internal/text_codec.h"

#include "tessaran/transport/internal/code_page_932.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran::transport {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string EncodeShiftJis(std::string_view utf8) {
  // Returns before the converter is built, so pure ASCII text cannot fail for want of code page
  // 932.
  if (text::IsAscii(utf8)) return std::string(utf8);
  CodePage932 converter;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const text::Utf8Char c = text::DecodeUtf8(utf8, pos);
    if (c.valid && c.codePoint < 0x80) {
      out.push_back(utf8[pos]);
    } else if (!c.valid || !converter.Append(utf8.substr(pos, c.length), out)) {
      out.push_back('?');
    }
    pos += c.length;
  }
  return out;
}

std::string DecodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: one bad byte turns into the three bytes of kReplacement, so the result can
  // outgrow it.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const text::Utf8Char c = text::DecodeUtf8(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.length));
    } else {
      out.append(kReplacement);
    }
    pos += c.length;
  }
  return out;
}

}  // namespace Tessaran::transport
