#include "failure.h"

namespace Tessaran::Cli {
namespace {

struct Wording {
  Errc code;
  const char* line;
};

// The failures a newcomer meets most, in words the README uses; others say their message().
constexpr Wording kReplyFailures[] = {
    {Errc::ClosedByController, "connection closed by the controller"},
    {Errc::Timeout, "no reply (Timeout)"},
    {Errc::ReplyTooLong, "reply too long (no line end within the line bound)"},
    {Errc::NotConnected, "connection lost before the command was written"},
};

}  // namespace

std::string ConnectFailure(const std::string& link, bool serial, std::error_code error) {
  // The command checks every other option itself; what the Controller can still refuse is the
  // host, which it takes only as a number.
  const std::string reason = error == Errc::InvalidOptions
                                 ? "the host must be a numeric address or localhost"
                                 : error.message();
  // A serial line is opened, not connected to.
  if (serial) return "cannot open " + link + ": " + reason;
  return "cannot connect to " + link + " (" + reason + ")";
}

std::string ReplyFailure(const Outcome& outcome, bool linkOpen) {
  // A value the Controller refused before sending names itself.
  if (!outcome.problem.empty()) return outcome.problem;
  if (outcome.error == Errc::ReplyWithoutLineEnd) {
    const std::string line =
        "reply without line end (" + std::to_string(outcome.unended.size()) + " bytes)";
    return linkOpen ? line : "connection closed by the controller after a " + line;
  }
  for (const Wording& w : kReplyFailures) {
    if (outcome.error == w.code) return w.line;
  }
  return outcome.error.message();
}

}  // namespace Tessaran::Cli
