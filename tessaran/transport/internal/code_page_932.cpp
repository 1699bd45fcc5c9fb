#include "tessaran/transport/internal/code_page_932.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace Tessaran::transport {

struct CodePage932::State {
  explicit State(iconv_t converter) : cd(converter) {}
  iconv_t cd;
};

CodePage932::CodePage932() : state_(std::make_unique<State>(::iconv_open("CP932", "UTF-8"))) {
  if (state_->cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::system_error(errno, std::system_category(), "iconv_open CP932");
  }
}

CodePage932::~CodePage932() {
  ::iconv_close(state_->cd);
}

// The converter drops some characters it has no form for (the Unicode tag characters) without
// failing, so an empty result counts as none too.
bool CodePage932::Append(std::string_view character, std::string& out) {
  std::array<char, 8> buffer{};
  char* in = const_cast<char*>(character.data());  // iconv's signature; it does not write
  std::size_t inLeft = character.size();
  char* to = buffer.data();
  std::size_t toLeft = buffer.size();
  ::iconv(state_->cd, nullptr, nullptr, nullptr, nullptr);
  if (::iconv(state_->cd, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) {
    return false;
  }
  if (toLeft == buffer.size()) return false;
  out.append(buffer.data(), buffer.size() - toLeft);
  return true;
}

}  // namespace Tessaran::transport
