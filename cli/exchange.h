#pragma once

#include <functional>
#include <string>

#include <tessaran/tessaran.h>

#include "options.h"
#include "request.h"

namespace Tessaran::Cli {

// Exit statuses of the command.
enum ExitStatus { kAccepted = 0, kRefused = 1, kNoAnswer = 2, kUsage = 64 };

struct Outcome {
  ExitStatus status = kNoAnswer;
  std::string reply;     // as received, without CR LF
  std::string comment;   // the reply check's explanation
  std::string decision;  // "○" or "×"; empty when nothing was answered
  std::string error;     // what went wrong when nothing was answered
};

// Sends the request's frame over a new connection and waits for its reply on this thread's
// event loop (the retry timer ticks here), then has the reply checked. `sent` is called once
// the frame has been written, before any retry.
Outcome Transact(const Options& options, ClsData& data, const Request& request,
                 const std::function<void()>& sent = {});

// Checks a reply line as the request's kind demands.
Outcome Explain(ClsData& data, const Request& request, std::string reply);

}  // namespace Tessaran::Cli
