#pragma once

// The station's controllers, shared by every client of the gateway.
//
// A Hub holds one Controller per controller of its Config, keeps each connected (a first connect
// that fails is tried again every second; a lost connection the Controller reopens itself), and
// runs every client's commands through them: one controller's commands go out in the order they
// were submitted, whoever submitted them. It remembers what each channel was last seen to be
// (from accepted commands and from reading every channel back each `poll`), and hands events to
// its subscribers: connected, lost, failed, reply, discarded, state.
//
//   Hub hub(config);
//   hub.Submit({"line3", 1, Action::Level, 120}, [](const Reply& r) { ... });  // engine thread
//   Reply r = hub.Run({"line3", 1, Action::Status});                           // blocks
//   auto sub = hub.Subscribe([](const Event& e) { ... });  // until `sub` is destroyed
//
// Threads: every method may be called from any thread but an engine thread (Run and
// ApplyRecipe block). Completions and subscribers run on engine threads or the poll thread and
// must not block. Destruction cancels what is still pending (each completion runs with
// Errc::Cancelled) and returns after the last completion and event.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tessaran/tessaran.h>
#include <nlohmann/json.hpp>

#include "gateway/command.h"
#include "gateway/config.h"

namespace Tessaran::Gateway {

struct Reply {
  Command command;
  Outcome outcome;
  std::optional<ChannelStatus> status;  // a Status command that was answered
};

// The command's outcome and readings, as answers and outcome messages carry them.
nlohmann::json ReplyJson(const Reply& reply);

struct Event {
  std::string kind;  // connected, lost, failed, reply, discarded, state
  std::string controller;
  nlohmann::json data;  // the whole event, kind and controller included
};

class Subscription {
 public:
  virtual ~Subscription() = default;
};

class Hub {
 public:
  using Done = std::function<void(const Reply&)>;

  explicit Hub(Config config);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  const Config& config() const;

  // Waits until every controller's first connect has ended, either way, or `timeout` passed;
  // returns whether every controller is connected.
  bool WaitConnected(std::chrono::milliseconds timeout) const;

  // A command from names as clients write them: the controller's name, a channel number or
  // label, an action name. A rejection (404 unknown controller, 400 bad channel or action)
  // when it cannot be one; values are read by ParseValue.
  std::variant<Command, Rejection> Resolve(std::string_view controller, std::string_view channel,
                                           std::string_view action) const;

  void Submit(const Command& command, Done done);
  Reply Run(const Command& command);

  // Every level of the recipe, all controllers at once; nothing when there is no such recipe.
  std::optional<std::vector<Reply>> ApplyRecipe(const std::string& name);

  // Every controller: name, address, series, connected, channels with what is known of them,
  // labels, the last error.
  nlohmann::json Snapshot() const;
  nlohmann::json Recipes() const;

  // `receive` gets every event from now on, until the subscription is destroyed (which waits
  // for a call in progress).
  std::unique_ptr<Subscription> Subscribe(std::function<void(const Event&)> receive);

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace Tessaran::Gateway
