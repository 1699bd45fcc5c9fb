#pragma once

/// @file
/// An engine on the host's own Asio io_context, for a host that already runs Asio.
///
/// The library then starts no thread: every connection, timer, completion callback and observer
/// event of the controllers on this engine runs on whichever threads run `context`. The host
/// keeps `context` running while any controller on it is connected and until the last of them
/// has been destroyed (destruction waits for the engine to acknowledge it), and must outlive them.
/// A blocking Controller call made on a thread running `context` returns Errc::WouldDeadlock.
///
/// @code
/// asio::io_context io;
/// auto guard = asio::make_work_guard(io);
/// std::thread runner([&] { io.run(); });
/// Tessaran::Controller c(options, Tessaran::MakeControllerEngine(io));
/// @endcode
///
/// This is the only public header that includes Asio (standalone, ASIO_STANDALONE).

// A standard header first, so Asio configures itself as it does inside the library.
#include <cstddef>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/io_context.hpp>
#include <memory>

#include "tessaran/controller/engine.h"
#include "tessaran/export.h"

namespace Tessaran {

/// An engine whose connections, timers, callbacks and observer events run on `context`, on the
/// host's own threads; see the header's description.
TESSARAN_API std::shared_ptr<ControllerEngine> MakeControllerEngine(asio::io_context& context);

}  // namespace Tessaran
