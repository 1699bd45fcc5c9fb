#pragma once

// The event loop behind a ControllerEngine: an io_context that is either the engine's own (run
// by a fixed set of threads it starts and joins) or the host's (run by the host).

#include "tessaran/controller/internal/asio.h"
#include "tessaran/controller/io_context.h"

#include <memory>
#include <thread>
#include <vector>

namespace Tessaran::controller_internal {

class EngineCore {
 public:
  explicit EngineCore(int threads);  // owns its io_context and threads
  // Runs on the host's io_context; `onLoopThread` is compiled in the host (see io_context.h).
  EngineCore(asio::io_context& hosted, LoopThreadCheck onLoopThread);
  ~EngineCore();
  EngineCore(const EngineCore&) = delete;
  EngineCore& operator=(const EngineCore&) = delete;

  asio::io_context& context() noexcept { return *context_; }
  [[nodiscard]] int threads() const noexcept { return static_cast<int>(threads_.size()); }
  // Whether the calling thread is running this engine's loop: a blocking wait here would
  // wait for itself.
  [[nodiscard]] bool OnEngineThread() const noexcept;

 private:
  std::unique_ptr<asio::io_context> owned_;
  asio::io_context* context_;
  LoopThreadCheck onHostLoop_ = nullptr;  // hosted only
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

}  // namespace Tessaran::controller_internal
