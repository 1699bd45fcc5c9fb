#pragma once

/// @file
/// The engine that carries every Controller of a process: one event loop, run by a small fixed
/// set of I/O threads (one by default), waits on all connections and timers at once, so a
/// thousand controllers cost a thousand sockets and no thread of their own.
///
/// Most hosts never name an engine: a Controller made without one uses Shared(), which starts
/// its one thread on first use and keeps it until the process ends. A host that wants its own
/// pool makes an engine and hands it to its controllers; a host that already runs Asio builds
/// one on its own io_context (io_context.h) and then the library starts no thread at all.
///
/// Threads: every completion callback and observer event runs on an engine thread. They must not
/// block; a blocking Controller call made on an engine thread returns Errc::WouldDeadlock.
/// Controllers keep their engine alive. The last handle may go on one of the engine's own
/// threads (a controller destroyed in its own callback): its threads are then joined a moment
/// later by a thread of the library, not by the one that dropped it.

#include <memory>

#include "tessaran/export.h"

namespace Tessaran {

namespace controller_internal {
class EngineCore;
class Access;
}  // namespace controller_internal

/// The event loop and I/O threads that carry Controllers; see the header's description.
class TESSARAN_API ControllerEngine {
 public:
  static constexpr int kMaxThreads = 4;  ///< the most I/O threads an engine starts

  /// Starts `threads` I/O threads (1 to kMaxThreads; other values are clamped into that range).
  explicit ControllerEngine(int threads = 1);
  ~ControllerEngine();  ///< ends the threads after the last controller has gone
  ControllerEngine(const ControllerEngine&) = delete;             ///< Not copyable.
  ControllerEngine& operator=(const ControllerEngine&) = delete;  ///< Not copyable.

  /// The process-wide engine with one I/O thread.
  static std::shared_ptr<ControllerEngine> Shared();

  /// I/O threads this engine started (0 when it runs on a host's io_context).
  [[nodiscard]] int threads() const noexcept;

  /// For the library (io_context.h): an engine on a loop it was given.
  TESSARAN_LOCAL explicit ControllerEngine(std::shared_ptr<controller_internal::EngineCore> core);

 private:
  friend class controller_internal::Access;
  std::shared_ptr<controller_internal::EngineCore> core_;
};

}  // namespace Tessaran
