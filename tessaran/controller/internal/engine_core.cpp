#include "tessaran/controller/internal/engine_core.h"

#include <algorithm>

#include "tessaran/controller/engine.h"
#include "tessaran/controller/internal/thread_reaper.h"

namespace Tessaran::controller_internal {

EngineCore::EngineCore(int threads)
    : owned_(std::make_unique<asio::io_context>(
          std::clamp(threads, 1, ControllerEngine::kMaxThreads))),
      context_(owned_.get()) {
  work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
      context_->get_executor());
  const int count = std::clamp(threads, 1, ControllerEngine::kMaxThreads);
  // The loop, not `this`: the threads may outlive the core (see the destructor).
  for (int i = 0; i < count; ++i) threads_.emplace_back([context = context_] { context->run(); });
}

EngineCore::EngineCore(asio::io_context& hosted, LoopThreadCheck onLoopThread)
    : context_(&hosted), onHostLoop_(onLoopThread) {}

EngineCore::~EngineCore() {
  if (!owned_) return;
  work_.reset();
  // Controllers have gone (they keep the engine alive), so the loop runs dry and ends. Dropped
  // on one of its own threads (a controller destroyed in its own callback), the engine cannot
  // wait for that thread: the join comes later, off it.
  if (OnEngineThread()) {
    ReapLater(std::move(threads_), std::move(owned_));
    return;
  }
  for (auto& t : threads_) t.join();
}

bool EngineCore::OnEngineThread() const noexcept {
  if (onHostLoop_ != nullptr) return onHostLoop_(*context_);
  return context_->get_executor().running_in_this_thread();
}

}  // namespace Tessaran::controller_internal

namespace Tessaran {

ControllerEngine::ControllerEngine(int threads)
    : core_(std::make_shared<controller_internal::EngineCore>(threads)) {}

ControllerEngine::ControllerEngine(std::shared_ptr<controller_internal::EngineCore> core)
    : core_(std::move(core)) {}

ControllerEngine::~ControllerEngine() = default;

std::shared_ptr<ControllerEngine> ControllerEngine::Shared() {
  static const auto shared = std::make_shared<ControllerEngine>(1);
  return shared;
}

int ControllerEngine::threads() const noexcept {
  return core_->threads();
}

}  // namespace Tessaran
