/*
 * Formats dotted IPv4 text to a fixed width and looks up this machine's own address. The
 * formatting appends to a caller's string, and the lookup chains HostName into ResolveLastIpv4.
 */
#include "tessaran/util/cls_utility.h"

#include <string_view>

#include "tessaran/util/internal/address_lookup.h"
#include "tessaran/util/internal/host_name.h"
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
    // Parses up to the next dot only, so in "1.2.3.4.5" the fourth part is 4 and the fifth is
    // ignored.
    const auto number = text::ParseInt32(rest.substr(0, rest.find('.')));
    if (!number) break;
    text::AppendDecimal(out, *number, 3);
    if (part == 3) return true;
  }
  // Undoes a partial result: "10.0.0" has appended "010.000.000" when the fourth part is found
  // missing.
  out.resize(start);
  return false;
}

std::string ClsUtility::ShapeIpAddress(const std::string& addrres) {
  std::string shaped;
  address::AppendShaped(shaped, addrres);
  return shaped;
}

std::string ClsUtility::GetIpAddress() {
  return address::ResolveLastIpv4(platform::HostName(), 0);
}

}  // namespace Tessaran
