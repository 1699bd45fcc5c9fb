#include "tessaran/transport/internal/text_codec.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "tessaran/util/internal/text.h"

namespace Tessaran::transport {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

class Converter {
 public:
  Converter() : cd_(::iconv_open("CP932", "UTF-8")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::system_error(errno, std::system_category(), "iconv_open CP932");
    }
  }
  ~Converter() { ::iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // One character; false when code page 932 has no form for it. The converter drops some such
  // characters (the Unicode tag characters) without failing, so an empty result counts too.
  bool Append(std::string_view character, std::string& out) {
    std::array<char, 8> buffer{};
    char* in = const_cast<char*>(character.data());  // iconv's signature; it does not write
    std::size_t inLeft = character.size();
    char* to = buffer.data();
    std::size_t toLeft = buffer.size();
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd_, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) return false;
    if (toLeft == buffer.size()) return false;
    out.append(buffer.data(), buffer.size() - toLeft);
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string EncodeShiftJis(std::string_view utf8) {
  if (text::IsAscii(utf8)) return std::string(utf8);
  Converter converter;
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
