#include "tessaran/util/cls_utility.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string_view>
#include <system_error>

#include "tessaran/util/internal/address_lookup.h"
#include "tessaran/util/internal/shaped_address.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {

bool address::AppendShaped(std::string& out, std::string_view dotted) {
  const std::size_t start = out.size();
  std::string_view rest = dotted;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      const std::size_t dot = rest.find('.');
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
      out.push_back('.');
    }
    const auto number = text::ParseInt32(rest.substr(0, rest.find('.')));
    if (!number) break;
    text::AppendDecimal(out, *number, 3);
    if (part == 3) return true;
  }
  out.resize(start);
  return false;
}

std::string ClsUtility::ShapeIpAddress(const std::string& addrres) {
  std::string shaped;
  address::AppendShaped(shaped, addrres);
  return shaped;
}

std::string ClsUtility::GetIpAddress() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) {
    throw std::system_error(errno, std::system_category(), "gethostname");
  }
  return address::ResolveLastIpv4(name.data(), 0);
}

}  // namespace Tessaran
