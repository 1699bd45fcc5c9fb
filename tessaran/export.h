#pragma once

/// @file
/// TESSARAN_API marks what the shared library exports: the library is built with every other
/// symbol hidden, so a host links against its public names only (no Asio, no internals) and
/// they are all that later versions of the library must keep.

#if defined(__GNUC__) || defined(__clang__)
#define TESSARAN_API __attribute__((visibility("default")))
/// Keeps a member of an exported class out of the library's exports: for the library only.
#define TESSARAN_LOCAL __attribute__((visibility("hidden")))
#else
#define TESSARAN_API
#define TESSARAN_LOCAL
#endif
