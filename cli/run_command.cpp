#include "run_command.h"

#include <iostream>

#include "exchange.h"
#include "line_exchange.h"
#include "request.h"

namespace Tessaran::Cli {
namespace {

// The transport echoes every write and reply; in a terminal the summary says the same, so
// only its retry lines are passed on.
void ShowRetriesOnly() {
  SetConsoleWriter([](const std::string& line) {
    if (line.rfind("Retry", 0) == 0 || line.rfind("재시도", 0) == 0) {
      std::cout << "          " << line;
    }
  });
}

}  // namespace

void Print(const char* label, const std::string& value) {
  std::cout << label << value << '\n';
}

std::string Visible(const std::string& frame) {
  std::string out;
  for (const char c : frame) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

int RunController(const Invocation& inv) {
  if (inv.options.port == 0) throw UsageError("port must be from 1 to 65535, not 0");
  ClsData data;
  const Request request = BuildRequest(inv, data);
  if (inv.options.quiet) {
    SetConsoleWriter([](const std::string&) {});
  } else {
    ShowRetriesOnly();
    Print("sent      ", Visible(request.frame));
    Print("command   ", request.comment);
  }
  const Outcome out = inv.options.line.device.empty() ? Transact(inv.options, data, request)
                                                      : TransactOnLine(inv.options, data, request);
  SetConsoleWriter(nullptr);
  if (!out.error.empty()) {
    std::cerr << "tessaran: " << out.error << '\n';
    return out.status;
  }
  if (inv.options.quiet) {
    std::cout << out.decision << ' ' << out.comment << '\n';
  } else {
    Print("reply     ", out.reply);
    Print("comment   ", out.comment);
    Print("decision  ", out.decision);
  }
  return out.status;
}

}  // namespace Tessaran::Cli
