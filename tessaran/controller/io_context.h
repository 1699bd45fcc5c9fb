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
/// The shared library holds a copy of Asio of its own, which does not share the host's
/// per-thread state: its handlers' memory then comes from malloc instead of the running
/// thread's cache (about three allocations per command), and a completion reaches its strand by
/// a post instead of at once. A host linking the static library has one copy, and neither cost.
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

/// Says whether the calling thread is running `context`. Asio keeps that in per-thread state
/// of its own, and the shared library's copy of Asio does not see the host's: only code compiled
/// in the host can tell.
using LoopThreadCheck = bool (*)(asio::io_context& context) noexcept;

namespace host_loop {
/// The check as compiled wherever this header is included, so in the host.
inline bool RunsHere(asio::io_context& context) noexcept {
  return context.get_executor().running_in_this_thread();
}
}  // namespace host_loop

/// An engine whose connections, timers, callbacks and observer events run on `context`, on the
/// host's own threads; see the header's description. `onLoopThread` tells a blocking call made
/// on one of them; the default is evaluated in the host, which is what it needs.
TESSARAN_API std::shared_ptr<ControllerEngine> MakeControllerEngine(
    asio::io_context& context, LoopThreadCheck onLoopThread = &host_loop::RunsHere);

}  // namespace Tessaran
