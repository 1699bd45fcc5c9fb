#include "tessaran/controller/io_context.h"

#include "tessaran/controller/internal/engine_core.h"

namespace Tessaran {

// The form hosts built against an earlier header call. From here it can only ask the library's
// own copy of Asio, which sees the host's loop only in a static link.
TESSARAN_API std::shared_ptr<ControllerEngine> MakeControllerEngine(asio::io_context& context);

std::shared_ptr<ControllerEngine> MakeControllerEngine(asio::io_context& context) {
  return MakeControllerEngine(context, nullptr);
}

std::shared_ptr<ControllerEngine> MakeControllerEngine(asio::io_context& context,
                                                       LoopThreadCheck onLoopThread) {
  return std::make_shared<ControllerEngine>(
      std::make_shared<controller_internal::EngineCore>(context, onLoopThread));
}

}  // namespace Tessaran
