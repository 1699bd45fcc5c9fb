#include "tessaran/controller/io_context.h"

#include "tessaran/controller/internal/engine_core.h"

namespace Tessaran {

std::shared_ptr<ControllerEngine> MakeControllerEngine(asio::io_context& context,
                                                       LoopThreadCheck onLoopThread) {
  return std::make_shared<ControllerEngine>(
      std::make_shared<controller_internal::EngineCore>(context, onLoopThread));
}

}  // namespace Tessaran
