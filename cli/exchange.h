#pragma once

// One command to a controller, through a Controller made for this run: connect, the command,
// its outcome. What happens on the wire meanwhile is handed to the caller, on the caller's
// thread and in order, so that it can be shown as it comes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <tessaran/tessaran.h>

#include "link.h"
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

// What a query read back, for the JSON form.
struct Values {
  std::optional<ChannelStatus> status;
  std::optional<OverCurrent> overCurrent;
  std::optional<int> number;  // the PFBR queries
};

struct Exchange {
  ExitStatus status = kNoAnswer;
  Outcome outcome;        // its comment made readable for a query or the four settings
  std::string failure;    // when no reply line was checked: the line saying why
  bool timedOut = false;  // it ended at the reply timeout of its last write
  Values values;
};

// One command on a connection of its own, its wire events shown as they come.
Exchange Transact(const Target& target, const Request& request,
                  const std::function<void(const WireEvent&)>& show);

// One controller for many commands: one connection, opened by the first command, and blocking
// calls, so that a batch costs what the same calls cost a host. A failed connect is the outcome
// of every command after it.
class Link {
 public:
  Link(const Target& target, const std::shared_ptr<ControllerBus>& bus);
  Exchange Run(const Request& request);
  // How many connections it opened: 0 or 1.
  int connections() const { return connected_ ? 1 : 0; }

 private:
  const Target& target_;
  std::unique_ptr<Controller> controller_;
  std::optional<Exchange> connectFailure_;
  bool connected_ = false;
};

}  // namespace Tessaran::Cli
