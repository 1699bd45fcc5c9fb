#include "tessaran/transport/internal/code_page_932.h"

#include <windows.h>

#include <array>
#include <system_error>

namespace Tessaran::transport {

namespace {
constexpr UINT kShiftJis = 932;
}  // namespace

struct CodePage932::State {};

CodePage932::CodePage932() : state_(std::make_unique<State>()) {
  if (::IsValidCodePage(kShiftJis) == 0) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "code page 932");
  }
}

CodePage932::~CodePage932() = default;

// Through UTF-16. No best fit: a character the code page lacks must not turn into a look-alike,
// and the default character the call falls back to tells that it lacked it.
bool CodePage932::Append(std::string_view character, std::string& out) {
  std::array<wchar_t, 4> wide{};
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character.data(),
                                          static_cast<int>(character.size()), wide.data(),
                                          static_cast<int>(wide.size()));
  if (units <= 0) return false;
  std::array<char, 8> buffer{};
  BOOL usedDefault = FALSE;
  const int n =
      ::WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, wide.data(), units, buffer.data(),
                            static_cast<int>(buffer.size()), nullptr, &usedDefault);
  if (n <= 0 || usedDefault != FALSE) return false;
  out.append(buffer.data(), static_cast<std::size_t>(n));
  return true;
}

}  // namespace Tessaran::transport
