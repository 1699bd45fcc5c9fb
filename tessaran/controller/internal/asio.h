#pragma once

// The one way the controller internals include Asio: standalone, without exceptions on the I/O
// path (every call used takes an error_code).

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>
