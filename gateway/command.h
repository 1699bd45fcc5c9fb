#pragma once

// One command as clients of the gateway send it, over HTTP or MQTT, and the JSON of what became
// of it. Both fronts read values with the same rules, so a command means the same on either.
//
//   auto value = ParseValue(Action::Mode, nlohmann::json("1ms"));  // 6
//   nlohmann::json answer = OutcomeJson(outcome);                  // accepted, error, reply...
//
// Plain functions, no state: callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <tessaran/tessaran.h>
#include <nlohmann/json.hpp>

namespace Tessaran::Gateway {

enum class Action { Level, Mode, Power, Status };

struct Command {
  std::string controller;
  int channel = 1;
  Action action = Action::Status;
  int value = 0;  // level, light mode, or 1/0 for power
};

// A request that is refused before anything is sent: the HTTP status it gets and why.
struct Rejection {
  int status = 400;
  std::string message;
};

// "level", "mode", "power" (the set commands) and "status".
std::optional<Action> ActionNamed(std::string_view name);
std::string_view ActionName(Action action);

// The value of a set command. Level: a whole number. Mode: a light mode's name ("continuous",
// "40us" ... "40ms") or its number. Power: true/false, "on"/"off" or 1/0. Range is checked later,
// by the controller, against its series.
std::variant<int, Rejection> ParseValue(Action action, const nlohmann::json& value);

// A message body or MQTT payload: JSON when it parses, else the plain text as a JSON string
// (so "on" and on both read as the word).
nlohmann::json ReadPayload(std::string_view payload);

std::string LightModeName(int mode);

// The outcome as every answer carries it: accepted, error {code, name, message}, frame, reply,
// comment, decision, writes, elapsed_ms.
nlohmann::json OutcomeJson(const Outcome& outcome);

// The HTTP status an outcome is answered with: 200 accepted, 422 a usage error found before
// sending, 503 no connection, 502 anything the controller or the link did.
int HttpStatus(const Outcome& outcome);

// JSON text that never throws: bytes that are not UTF-8 (a controller's garbage) become U+FFFD.
std::string Dump(const nlohmann::json& value);

// {"error": message} as every refusal answers.
std::string ErrorBody(std::string_view message);

}  // namespace Tessaran::Gateway
