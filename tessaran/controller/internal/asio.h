#pragma once

// The one way the controller internals include Asio: standalone, without exceptions on the I/O
// path (every call used takes an error_code).

// A standard header first: Asio decides from the library's configuration macros whether it
// allocates with aligned_alloc, and every translation unit must decide alike.
#include <chrono>
#include <cstddef>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

namespace Tessaran::controller_internal {

// A session's strand, and the I/O objects bound to it by type: their handlers then reach the
// strand without the type-erased executor Asio's default types carry, which costs every
// completion a dispatch through it and every object and pending operation its larger copy.
using Strand = asio::strand<asio::io_context::executor_type>;
using StrandSocket = asio::basic_stream_socket<asio::ip::tcp, Strand>;
using StrandTimer =
    asio::basic_waitable_timer<std::chrono::steady_clock,
                               asio::wait_traits<std::chrono::steady_clock>, Strand>;

}  // namespace Tessaran::controller_internal
