#pragma once

// The one way the controller internals include Asio: standalone, without exceptions on the I/O
// path (every call used takes an error_code).

// A standard header first: Asio decides from the library's configuration macros whether it
// allocates with aligned_alloc, and every translation unit must decide alike.
#include <cstddef>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>
