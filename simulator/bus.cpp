/*
 * Puts one simulated controller, or several told apart by ID, behind a single line. The
 * constructor sorts and checks the IDs and builds the controllers in that order, so ids_ and
 * controllers_ match by index, which Configure and state rely on. Input goes to every controller,
 * and the first answer that isn't empty is returned. Empty ids_ mean a lone controller that uses
 * its configuration unchanged.
 */
#include "simulator/bus.h"

#include <algorithm>
#include <stdexcept>

#include "tessaran/util/internal/text.h"

namespace Tessaran::Simulator {

Bus::Bus(const ControllerConfig& config, std::vector<int> ids) : ids_(std::move(ids)) {
  // adjacent_find sees only neighbours, so duplicates are found only after sorting.
  std::sort(ids_.begin(), ids_.end());
  if (std::adjacent_find(ids_.begin(), ids_.end()) != ids_.end()) {
    throw std::invalid_argument("a bus ID appears twice");
  }
  for (const int id : ids_) {
    if (id < 0 || id > 99) throw std::invalid_argument("bus IDs must be from 0 to 99");
  }
  if (ids_.size() > 1 && config.series == ClsData::PowerSeriesPFBR) {
    throw std::invalid_argument("PFBR frames carry no controller ID, so PFBR cannot share a bus");
  }
  if (ids_.empty()) {
    controllers_.emplace_back(config);
    return;
  }
  for (const int id : ids_) controllers_.emplace_back(ForId(config, id));
}

ControllerConfig Bus::ForId(ControllerConfig config, int id) const {
  config.eia485 = true;
  config.id = id;
  return config;
}

// The series is checked before the loop, so a refused PFBR configuration leaves every controller
// as it was.
void Bus::Configure(const ControllerConfig& config) {
  if (ids_.empty()) {
    controllers_.front().Configure(config);
    return;
  }
  if (ids_.size() > 1 && config.series == ClsData::PowerSeriesPFBR) {
    throw std::invalid_argument("PFBR frames carry no controller ID, so PFBR cannot share a bus");
  }
  for (std::size_t i = 0; i < ids_.size(); ++i) controllers_[i].Configure(ForId(config, ids_[i]));
}

const ControllerState& Bus::state(int id) const {
  if (ids_.empty() && id == config().id) return state();
  const auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) throw std::out_of_range("no controller with ID " + std::to_string(id));
  return controllers_[static_cast<std::size_t>(it - ids_.begin())].state();
}

std::string Bus::Handle(std::string_view command) {
  std::string answer;
  // Every controller sees the frame, so each one's state moves as on a real bus.
  for (Controller& c : controllers_) {
    std::string reply = c.Handle(command);
    // The loop goes on after an answer. Later replies are dropped.
    if (answer.empty()) answer = std::move(reply);
  }
  return answer;
}

std::string Bus::HandleOverlong() {
  std::string answer;
  for (Controller& c : controllers_) {
    std::string reply = c.HandleOverlong();
    if (answer.empty()) answer = std::move(reply);
  }
  return answer;
}

// "3,7" gives {3, 7}; "", "1," and "1,,2" give nullopt. The range isn't checked here: 250 passes
// and the Bus constructor refuses it.
std::optional<std::vector<int>> ParseIds(std::string_view text) {
  std::vector<int> ids;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const bool digits = !part.empty() && std::all_of(part.begin(), part.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    const auto id = digits ? text::ParseInt32(part) : std::nullopt;
    if (!id) return std::nullopt;
    ids.push_back(*id);
    if (comma == std::string_view::npos) return ids;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace Tessaran::Simulator
