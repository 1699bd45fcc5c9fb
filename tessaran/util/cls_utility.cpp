#include "tessaran/util/cls_utility.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "tessaran/util/address_lookup.h"
#include "tessaran/util/text.h"

namespace Tessaran {
namespace {

// getaddrinfo reports its own codes; EAI_SYSTEM defers to errno.
class ResolverCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "getaddrinfo"; }
  [[nodiscard]] std::string message(int code) const override { return gai_strerror(code); }
};

const std::error_category& Resolver() {
  static const ResolverCategory category;
  return category;
}

struct AddrinfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

namespace address {

std::string LastIpv4(const addrinfo* list) {
  std::string result;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    sockaddr_in v4{};
    std::memcpy(&v4, entry->ai_addr, sizeof v4);
    std::array<char, INET_ADDRSTRLEN> buffer{};
    if (inet_ntop(AF_INET, &v4.sin_addr, buffer.data(), buffer.size()) != nullptr) {
      result = buffer.data();
    }
  }
  return result;
}

std::string ResolveLastIpv4(const std::string& host, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  hints.ai_flags = flags;
  addrinfo* raw = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &raw);
  const int error = errno;
  const std::unique_ptr<addrinfo, AddrinfoFree> list(raw);
  if (rc == EAI_SYSTEM) {
    throw std::system_error(error, std::system_category(), "getaddrinfo " + host);
  }
  if (rc != 0) throw std::system_error(rc, Resolver(), "getaddrinfo " + host);
  return LastIpv4(list.get());
}

}  // namespace address

std::string ClsUtility::ShapeIpAddress(const std::string& addrres) {
  std::string shaped;
  std::string_view rest = addrres;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      const std::size_t dot = rest.find('.');
      if (dot == std::string_view::npos) return {};
      rest.remove_prefix(dot + 1);
      shaped.push_back('.');
    }
    const auto number = text::ParseInt32(rest.substr(0, rest.find('.')));
    if (!number) return {};
    text::AppendDecimal(shaped, *number, 3);
  }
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
