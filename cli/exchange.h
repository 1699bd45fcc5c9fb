#pragma once

// One command to a controller, through a Controller made for this run: connect, the command,
// its outcome. What happens on the wire meanwhile is handed to the caller, on the caller's
// thread and in order, so that it can be shown as it comes.

#include <functional>
#include <string>

#include <tessaran/tessaran.h>

#include "options.h"
#include "request.h"

namespace Tessaran::Cli {

// Exit statuses of the command.
enum ExitStatus { kAccepted = 0, kRefused = 1, kNoAnswer = 2, kUsage = 64 };

// A Written, Retried or Discarded event of the Controller, kept beyond its callback.
struct WireEvent {
  ControllerEventKind kind = ControllerEventKind::Written;
  std::string text;
  int write = 0;
  DiscardReason discard = DiscardReason::None;
};

struct Exchange {
  ExitStatus status = kNoAnswer;
  Outcome outcome;        // its comment made readable for a query or the four settings
  std::string failure;    // when no reply line was checked: the line saying why
  bool timedOut = false;  // it ended at the reply timeout of its last write
};

Exchange Transact(const Options& options, const Request& request,
                  const std::function<void(const WireEvent&)>& show);

}  // namespace Tessaran::Cli
