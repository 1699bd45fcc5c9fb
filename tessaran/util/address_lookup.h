#pragma once

// Internal pieces of ClsUtility::GetIpAddress, apart so the walk over a resolved address list
// can be checked with lists made by hand.

#include <netdb.h>

#include <string>

namespace Tessaran::address {

// The dotted text of the last IPv4 entry of `list`; empty when it has none.
std::string LastIpv4(const addrinfo* list);

// Resolves `host` (with the given getaddrinfo flags) and returns LastIpv4 of the result.
// Throws std::system_error when the lookup fails.
std::string ResolveLastIpv4(const std::string& host, int flags);

}  // namespace Tessaran::address
