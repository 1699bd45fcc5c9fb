#pragma once

// Joins the threads of an engine that ended on one of them. A thread cannot join itself, and an
// engine's other threads cannot end while one of theirs is still inside a handler, so the
// engine hands its threads and their loop here: one reaper thread, started on first use, joins
// them once the loop has run dry and only then frees the loop. The process's exit joins the
// reaper, which joins whatever it still holds.

#include <memory>
#include <thread>
#include <vector>

#include "tessaran/controller/internal/asio.h"

namespace Tessaran::controller_internal {

void ReapLater(std::vector<std::thread> threads, std::unique_ptr<asio::io_context> context);

}  // namespace Tessaran::controller_internal
