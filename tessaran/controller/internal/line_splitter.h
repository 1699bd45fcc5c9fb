#pragma once

// The host API's links frame with the byte layer's splitter, the one the classic transports use.

#include "tessaran/transport/internal/line_splitter.h"

namespace Tessaran::controller_internal {

using transport::LineSplitter;

}  // namespace Tessaran::controller_internal
