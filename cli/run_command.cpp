#include "run_command.h"

#include <iostream>
#include <string>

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
  // Continuation lines of a multi-line comment stay in the value column.
  const std::string indent(std::char_traits<char>::length(label), ' ');
  std::string shown;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    shown += value[i];
    if (value[i] == '\n') shown += indent;
  }
  std::cout << label << shown << '\n';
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
  CheckPort(inv, false);
  ClsData data;
  const Request request = BuildRequest(inv, data);
  const bool quiet = inv.options.quiet;
  if (quiet) {
    SetConsoleWriter([](const std::string&) {});
  } else {
    ShowRetriesOnly();
  }
  // Shown only once written: a connect that fails has sent nothing.
  const auto sent = [&] {
    if (quiet) return;
    Print("sent      ", Visible(request.frame));
    Print("command   ", request.comment);
  };
  const Outcome out = inv.options.line.device.empty()
                          ? Transact(inv.options, data, request, sent)
                          : TransactOnLine(inv.options, data, request, sent);
  SetConsoleWriter(nullptr);
  if (!out.error.empty()) {
    std::cerr << "tessaran: " << out.error << '\n';
    return out.status;
  }
  if (quiet) {
    std::cout << out.decision << ' ' << out.comment << '\n';
  } else {
    Print("reply     ", out.reply);
    Print("comment   ", out.comment);
    Print("decision  ", out.decision);
  }
  return out.status;
}

}  // namespace Tessaran::Cli
