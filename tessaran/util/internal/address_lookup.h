#pragma once

// The library's one call of getaddrinfo, and the walk of ClsUtility::GetIpAddress over its
// answer, apart so that walk can be checked with lists made by hand.

#include <memory>
#include <string>

#include "tessaran/util/internal/socket_api.h"
#include "tessaran/util/internal/status.h"

namespace Tessaran::address {

struct AddrinfoFree {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};
using AddrinfoList = std::unique_ptr<addrinfo, AddrinfoFree>;

struct LookupResult {
  platform::Status status;  // getaddrinfo's code, or errno for EAI_SYSTEM
  AddrinfoList list;        // set when status is ok
};

// Stream-socket addresses of `host` (any family); `service` may be null.
LookupResult Lookup(const std::string& host, const char* service, int flags);

// The dotted text of the last IPv4 entry of `list`; empty when it has none.
std::string LastIpv4(const addrinfo* list);

// Resolves `host` (with the given getaddrinfo flags) and returns LastIpv4 of the result.
// Throws std::system_error when the lookup fails.
std::string ResolveLastIpv4(const std::string& host, int flags);

}  // namespace Tessaran::address
