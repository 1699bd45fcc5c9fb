/*
 * Wraps getaddrinfo so that its two kinds of error code stay apart and its list is freed by its
 * owner. Lookup returns a status with the list, and ResolveLastIpv4 turns a bad status into an
 * exception or passes the list to LastIpv4. The result is a copied string, so it outlives the
 * list.
 */
#include "tessaran/util/internal/address_lookup.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace Tessaran {
namespace {

// getaddrinfo reports its own codes; EAI_SYSTEM defers to errno.
class ResolverCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "getaddrinfo"; }
  [[nodiscard]] std::string message(int code) const override { return gai_strerror(code); }
};

const std::error_category& Resolver() {
  // Error categories compare by address, so all codes must share this one instance.
  static const ResolverCategory category;
  return category;
}

}  // namespace

namespace address {

LookupResult Lookup(const std::string& host, const char* service, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address instead of one per socket type
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  addrinfo* raw = nullptr;
  const int rc = getaddrinfo(host.c_str(), service, &hints, &raw);
#ifdef EAI_SYSTEM  // Winsock has no such code: its answers are all its own
  if (rc == EAI_SYSTEM) {
    // Saved at once, before another call can change errno; a zero becomes EIO so that the failure
    // still carries an error number.
    const int error = errno;
    return {platform::Status::FromErrno("getaddrinfo", error != 0 ? error : EIO),
            AddrinfoList(raw)};
  }
#endif
  LookupResult result{platform::Status::Ok(), AddrinfoList(raw)};
  if (rc != 0) result.status = platform::Status::FromResolver("getaddrinfo", rc);
  return result;
}

std::string LastIpv4(const addrinfo* list) {
  std::string result;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    sockaddr_in v4{};
    // Copied into a real sockaddr_in rather than read through a cast pointer.
    std::memcpy(&v4, entry->ai_addr, sizeof v4);
    std::array<char, INET_ADDRSTRLEN> buffer{};
    if (inet_ntop(AF_INET, &v4.sin_addr, buffer.data(), buffer.size()) != nullptr) {
      result = buffer.data();
    }
  }
  return result;
}

std::string ResolveLastIpv4(const std::string& host, int flags) {
  const LookupResult found = Lookup(host, nullptr, flags);
  const platform::Status& s = found.status;
  // The domain picks the category, since the same number means different things as a resolver code
  // and as an errno value.
  if (s.domain == platform::Status::Resolver && !s.ok()) {
    throw std::system_error(s.code, Resolver(), "getaddrinfo " + host);
  }
  if (!s.ok()) throw std::system_error(s.code, std::system_category(), "getaddrinfo " + host);
  return LastIpv4(found.list.get());
}

}  // namespace address

}  // namespace Tessaran
