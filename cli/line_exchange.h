#pragma once

#include <functional>

#include <tessaran/tessaran.h>

#include "exchange.h"
#include "options.h"
#include "request.h"

namespace Tessaran::Cli {

// Sends the request over the serial line of the options (--serial, or --to serial:...) with a
// Controller, then has its reply explained exactly as Transact's is, so both links print alike.
// `sent` is called once the frame was written.
Outcome TransactOnLine(const Options& options, ClsData& data, const Request& request,
                       const std::function<void()>& sent = {});

}  // namespace Tessaran::Cli
