#include "failure.h"

#include <string_view>
#include <utility>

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

// The controllers' refusal texts, as the library's comments give them, in English.
constexpr std::pair<std::string_view, const char*> kRefusals[] = {
    {"명령 불량 오류", "unknown command"},
    {"명령 오류", "command error"},
    {"체크섬 오류", "checksum error"},
    {"통신 오류", "communication error"},
    {"설정 범위를 벗어난 오류", "setting out of range"},
    {"설정 값 범위 오류", "value out of range"},
};

}  // namespace

std::string WithRefusalInEnglish(const std::string& reply, const std::string& comment) {
  constexpr std::string_view kRefused = "NG ";
  // "@00N03...": the refusal letter, then its number.
  if (comment.rfind(kRefused, 0) != 0 || reply.size() < 6 || reply[3] != 'N') return comment;
  std::string english = "refused N" + reply.substr(4, 2);
  const std::string_view text = std::string_view(comment).substr(kRefused.size());
  for (const auto& [korean, meaning] : kRefusals) {
    if (text == korean) english.append(": ").append(meaning);
  }
  return comment + (comment.back() == ' ' ? "(" : " (") + english + ")";
}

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
