#pragma once

#include <tessaran/tessaran.h>

#include "exchange.h"
#include "options.h"
#include "request.h"

namespace Tessaran::Cli {

// Sends the request over the serial line of the options (--serial, or --to serial:...) with a
// Controller, then has its reply explained exactly as Transact's is, so both links print alike.
Outcome TransactOnLine(const Options& options, ClsData& data, const Request& request);

}  // namespace Tessaran::Cli
