/*
 * Turns what a client sends into an action and a whole number, and the result back into JSON and
 * an HTTP status. ActionNamed picks the action, ReadPayload makes JSON of raw text, and ParseValue
 * hands JSON to the reader for that action, which returns either the number or a Rejection with
 * its message. Once a command has run, OutcomeJson and HttpStatus describe its Outcome and Dump
 * makes the text to send.
 */
#include "gateway/command.h"

#include <array>
#include <cmath>

namespace Tessaran::Gateway {
namespace {

// In the order of the Action enum, because ActionNamed and ActionName cast between index and
// enumerator: "power" is index 2, Action::Power. Change both together.
constexpr std::array<std::string_view, 4> kActions = {"level", "mode", "power", "status"};

// The index is the mode number, so "1ms" is 6; the size ties the last entry to ClsData::_40ms.
constexpr std::array<std::string_view, ClsData::_40ms + 1> kLightModes = {
    "continuous", "40us", "80us", "120us", "200us", "600us", "1ms", "4ms", "10ms", "20ms", "40ms"};

std::variant<int, Rejection> WholeNumber(const nlohmann::json& value, std::string_view what) {
  if (value.is_number_integer()) {
    const auto n = value.get<long long>();
    if (n >= -1000000 && n <= 1000000) return static_cast<int>(n);
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // Finite and bounded before the cast, because converting an out-of-range double to int is
    // undefined. 120.0 passes as 120; 120.5 is refused.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 1e6) return static_cast<int>(d);
  }
  return Rejection{400, std::string(what) + " must be a whole number"};
}

// A string must match a name exactly; a number is not held against the table, so 42 passes here.
std::variant<int, Rejection> Mode(const nlohmann::json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < kLightModes.size(); ++i) {
      if (kLightModes[i] == name) return static_cast<int>(i);
    }
    return Rejection{400, "unknown light mode '" + name +
                              "' (continuous, 40us, 80us, 120us, 200us, 600us, 1ms, 4ms, 10ms, "
                              "20ms or 40ms)"};
  }
  return WholeNumber(value, "mode");
}

std::variant<int, Rejection> Power(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    const auto& word = value.get_ref<const std::string&>();
    if (word == "on") return 1;
    if (word == "off") return 0;
  }
  // 1.0 is a float to the JSON library and is refused here, unlike in WholeNumber.
  if (value.is_number_integer()) {
    const auto n = value.get<long long>();
    if (n == 0 || n == 1) return static_cast<int>(n);
  }
  return Rejection{400, "power must be on or off (true/false, 1/0)"};
}

}  // namespace

std::optional<Action> ActionNamed(std::string_view name) {
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i] == name) return static_cast<Action>(i);
  }
  return std::nullopt;
}

std::string_view ActionName(Action action) {
  return kActions.at(static_cast<std::size_t>(action));
}

std::variant<int, Rejection> ParseValue(Action action, const nlohmann::json& value) {
  switch (action) {
    case Action::Level:
      return WholeNumber(value, "level");
    case Action::Mode:
      return Mode(value);
    case Action::Power:
      return Power(value);
    case Action::Status:
      return 0;
  }
  return Rejection{400, "unknown action"};
}

nlohmann::json ReadPayload(std::string_view payload) {
  // With exceptions off, a failed parse gives a discarded value: 120 becomes a number, while 1ms
  // is not JSON and becomes the string "1ms".
  auto parsed = nlohmann::json::parse(payload, nullptr, false);
  if (!parsed.is_discarded()) return parsed;
  return nlohmann::json(std::string(payload));
}

std::string LightModeName(int mode) {
  return mode >= 0 && mode < static_cast<int>(kLightModes.size())
             ? std::string(kLightModes[static_cast<std::size_t>(mode)])
             : std::to_string(mode);
}

nlohmann::json OutcomeJson(const Outcome& outcome) {
  nlohmann::json error = nullptr;
  if (outcome.error) {
    error = {{"code", outcome.error.value()},
             {"category", outcome.error.category().name()},
             {"message", outcome.error.message()}};
  }
  return {{"accepted", outcome.accepted},
          {"error", error},
          {"frame", outcome.frame},
          {"reply", outcome.reply},
          {"comment", outcome.comment},
          {"decision", outcome.decision},
          {"writes", outcome.writes},
          {"elapsed_ms", static_cast<double>(outcome.elapsed.count()) / 1000.0}};
}

int HttpStatus(const Outcome& outcome) {
  if (outcome.accepted) return 200;
  const auto code = outcome.error;
  if (code == Errc::InvalidChannel || code == Errc::InvalidLevel ||
      code == Errc::InvalidLightMode || code == Errc::Unsupported) {
    return 422;
  }
  if (code == Errc::NotConnected) return 503;
  // Also the answer for a refused outcome that carries no error code.
  return 502;
}

// Indent -1 keeps the text on one line, which the event stream's "data:" lines rely on.
std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ErrorBody(std::string_view message) {
  return Dump({{"error", std::string(message)}});
}

}  // namespace Tessaran::Gateway
