/*
 * Runs each configured controller from a Slot and gives all clients one shared view of it. A
 * command goes from Resolve through Submit to the controller's asynchronous call, and its outcome
 * comes back through Finished, which updates the remembered channel state by way of Remember
 * before the caller's completion runs. State changes and controller events meet in Emit, which
 * calls the subscribers. The keeper thread repeats failed first connects and submits the periodic
 * status reads. One mutex guards the changing state, and it is released before controllers or
 * subscribers are called, because completions and callbacks take it again.
 */
#include "gateway/hub.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace Tessaran::Gateway {
namespace {

constexpr std::chrono::milliseconds kConnectRetry{1000};

// What a channel was last seen to be. An empty field means not seen yet: after one accepted level
// command only `level` is set. The defaulted comparison lets Remember tell a real change from a
// repeat.
struct Known {
  std::optional<int> level;
  std::optional<int> mode;
  std::optional<bool> on;
  friend bool operator==(const Known&, const Known&) = default;
};

int ChannelCount(const ControllerOptions& options) {
  return options.series == ClsData::PowerSeriesPFBR ? 1 : 8;
}

std::string_view DiscardName(DiscardReason reason) {
  // The names stand in the order of DiscardReason's values, which index the array. A value past
  // the eighth name makes at() throw std::out_of_range.
  static constexpr std::array<std::string_view, 8> kNames = {
      "none",     "stale input", "retry reply", "wrong channel",
      "wrong id", "wrong form",  "overlong",    "unsolicited"};
  return kNames.at(static_cast<std::size_t>(reason));
}

template <class T>
nlohmann::json OrNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Shapes both a channel's entry in Snapshot and the data of a state event. Unknown fields are
// written as null rather than left out, so a reader can index every field, as the MQTT bridge
// does.
nlohmann::json KnownJson(int channel, const Known& known) {
  return {{"channel", channel},
          {"level", OrNull(known.level)},
          {"mode", known.mode ? nlohmann::json(LightModeName(*known.mode)) : nullptr},
          {"power", known.on ? nlohmann::json(*known.on ? "on" : "off") : nullptr}};
}

}  // namespace

nlohmann::json ReplyJson(const Reply& reply) {
  nlohmann::json out = OutcomeJson(reply.outcome);
  out["controller"] = reply.command.controller;
  out["channel"] = reply.command.channel;
  out["action"] = std::string(ActionName(reply.command.action));
  // A read has no value to set; its readings go under "status" instead, and only when the reply
  // carries them.
  if (reply.command.action != Action::Status) out["value"] = reply.command.value;
  if (reply.status) {
    out["status"] = {{"level", reply.status->level},
                     {"mode", LightModeName(reply.status->lightMode)},
                     {"power", reply.status->on ? "on" : "off"}};
  }
  return out;
}

// Owned through a shared_ptr because each subscription holds one too, so this object can outlive
// its Hub. Shutdown therefore has to be called explicitly and cannot be left to destruction.
class Hub::Impl : public std::enable_shared_from_this<Hub::Impl> {
 public:
  explicit Impl(Config config) : config_(std::move(config)) {}

  void Start();
  void Shutdown();

  const Config& config() const { return config_; }
  std::variant<Command, Rejection> Resolve(std::string_view controller, std::string_view channel,
                                           std::string_view action) const;
  void Submit(const Command& command, Done done);
  nlohmann::json Snapshot() const;
  // Sleeps until each slot's first connect has ended, woken by Connect's completion. A timeout is
  // no error: the answer is then computed from whatever is connected at that moment. With no
  // controllers it returns true at once.
  bool WaitConnected(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [this] {
      return std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return s->tried; });
    });
    return std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return s->connected; });
  }
  std::unique_ptr<Subscription> Subscribe(std::function<void(const Event&)> receive);
  void OnControllerEvent(std::size_t index, const ControllerEvent& event);

 private:
  // Held by pointer, so its address stays the same while slots_ grows. byName_, the connect
  // callbacks and pending commands all keep that address.
  struct Slot {
    ControllerEntry entry;
    std::unique_ptr<Controller> controller;
    // Guarded by Impl::mutex_.
    std::vector<Known> channels;
    bool connected = false;
    bool connectWanted = false;  // a first connect failed: the keeper tries again
    bool tried = false;          // the first connect has ended
    int polling = 0;             // status reads of the last poll still out
    std::string lastError;
  };
  // The mutex is held for the whole of a `receive` call, so one subscriber gets its events one at
  // a time, and clearing `live` under it guarantees that no call follows.
  struct Sink {
    std::mutex mutex;
    bool live = true;
    std::function<void(const Event&)> receive;
  };
  class SinkSubscription;
  class Watch;

  Slot* Find(std::string_view name) const;
  void Connect(Slot& slot);
  void Keep();
  void Poll();
  void Finished(Slot& slot, const Command& command, Reply reply, const Done& done);
  void Remember(Slot& slot, int channel, const std::function<void(Known&)>& change);
  void Emit(std::string kind, const Slot& slot, nlohmann::json data);

  Config config_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::map<std::string, Slot*, std::less<>> byName_;

  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Sink>> sinks_;
  std::thread keeper_;
};

// Must not be destroyed from inside its own `receive`, which runs with the sink's mutex held. The
// destructor takes the hub's mutex and the sink's one after the other, never together, so a
// `receive` that is reading the hub's state cannot deadlock with it.
class Hub::Impl::SinkSubscription : public Subscription {
 public:
  SinkSubscription(std::shared_ptr<Impl> impl, std::shared_ptr<Sink> sink)
      : impl_(std::move(impl)), sink_(std::move(sink)) {}
  ~SinkSubscription() override {
    {
      std::lock_guard lock(impl_->mutex_);
      std::erase(impl_->sinks_, sink_);
    }
    std::lock_guard lock(sink_->mutex);  // waits for a call in progress
    sink_->live = false;
  }
  SinkSubscription(const SinkSubscription&) = delete;
  SinkSubscription& operator=(const SinkSubscription&) = delete;

 private:
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<Sink> sink_;
};

// Forwards one controller's events to its hub, with its place in the hub.
class Hub::Impl::Watch : public ControllerObserver {
 public:
  Watch(std::weak_ptr<Impl> hub, std::size_t index) : hub_(std::move(hub)), index_(index) {}
  void OnEvent(const ControllerEvent& event) override {
    if (auto hub = hub_.lock()) hub->OnControllerEvent(index_, event);
  }

 private:
  // Weak, because the hub owns the controller and the controller's options own this observer: a
  // shared pointer would close a cycle and keep them all alive.
  std::weak_ptr<Impl> hub_;
  std::size_t index_;
};

// Needs this object to be owned by a shared_ptr already, since weak_from_this() gives an empty
// pointer before that and no event would reach the hub.
void Hub::Impl::Start() {
  for (std::size_t i = 0; i < config_.controllers.size(); ++i) {
    auto slot = std::make_unique<Slot>();
    slot->entry = config_.controllers[i];
    slot->channels.resize(static_cast<std::size_t>(ChannelCount(slot->entry.options)));
    ControllerOptions options = slot->entry.options;
    // The controller reopens a lost connection itself, which leaves only failed first connects to
    // the keeper.
    options.reconnect = true;
    options.observer = std::make_shared<Watch>(weak_from_this(), i);
    slot->controller = std::make_unique<Controller>(std::move(options));
    // emplace keeps an existing entry, so of two controllers with the same name the first is the
    // one Find returns.
    byName_.emplace(slot->entry.name, slot.get());
    slots_.push_back(std::move(slot));
  }
  // Connects only once every slot is in place: from here on callbacks read slots_ from other
  // threads without a lock, which works because the vector no longer changes.
  for (auto& slot : slots_) Connect(*slot);
  keeper_ = std::thread([this] { Keep(); });
}

// Joins the keeper before it resets the controllers, because the keeper calls Connect and Poll on
// them. The flag is set under the mutex so that the keeper cannot miss the wake-up between its
// check and its wait.
void Hub::Impl::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  // Their cancellations still reach this hub's state, which lives on until they are all done.
  for (auto& slot : slots_) slot->controller.reset();
}

Hub::Impl::Slot* Hub::Impl::Find(std::string_view name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

void Hub::Impl::Connect(Slot& slot) {
  slot.controller->ConnectAsync([this, &slot](const Outcome& out) {
    {
      std::lock_guard lock(mutex_);
      // Only notes the failure. The keeper makes the next attempt at its next tick, so a connect
      // that fails at once does not spin.
      slot.connectWanted = !out.accepted;
      slot.tried = true;
    }
    wake_.notify_all();
  });
}

void Hub::Impl::Keep() {
  auto nextPoll = std::chrono::steady_clock::now() + config_.poll;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The tick is the shorter of the poll period and the retry period: a poll of 250 ms wakes the
    // loop every 250 ms, one of 5000 ms every 1000 ms. A poll of 0 turns polling off and leaves
    // the retries.
    const auto tick =
        config_.poll.count() > 0 ? std::min(config_.poll, kConnectRetry) : kConnectRetry;
    wake_.wait_for(lock, tick, [this] { return stopping_; });
    if (stopping_) break;
    std::vector<Slot*> reconnect;
    for (auto& slot : slots_) {
      if (slot->connectWanted) reconnect.push_back(slot.get());
      // Cleared before the new attempt starts, so a failure reported while Connect is still
      // running sets it again and is not lost.
      slot->connectWanted = false;
    }
    const bool poll = config_.poll.count() > 0 && std::chrono::steady_clock::now() >= nextPoll;
    lock.unlock();
    for (Slot* slot : reconnect) Connect(*slot);
    if (poll) {
      Poll();
      // Counted from the end of the submissions, so a slow round does not cause several polls in a
      // row to catch up.
      nextPoll = std::chrono::steady_clock::now() + config_.poll;
    }
    lock.lock();
  }
}

void Hub::Impl::Poll() {
  for (auto& slot : slots_) {
    if (slot->entry.options.series == ClsData::PowerSeriesPFBR) continue;  // it has no read-back
    const int channels = ChannelCount(slot->entry.options);
    {
      std::lock_guard lock(mutex_);
      // A round starts only when the last one is fully answered, so a slow controller does not
      // gather a growing queue of reads.
      if (!slot->connected || slot->polling > 0) continue;
      // Set to the full count before the first Submit, since a read may complete while the others
      // are still being submitted. Each completion takes one off: 8 goes down to 0, and the next
      // poll may run.
      slot->polling = channels;
    }
    for (int ch = 1; ch <= channels; ++ch) {
      Submit({slot->entry.name, ch, Action::Status, 0}, [this, s = slot.get()](const Reply&) {
        std::lock_guard lock(mutex_);
        --s->polling;
      });
    }
  }
}

std::variant<Command, Rejection> Hub::Impl::Resolve(std::string_view controller,
                                                    std::string_view channel,
                                                    std::string_view action) const {
  const Slot* slot = Find(controller);
  if (slot == nullptr) {
    return Rejection{404, "no controller named '" + std::string(controller) + "'"};
  }
  const auto act = ActionNamed(action);
  if (!act) return Rejection{400, "unknown action '" + std::string(action) + "'"};
  int number = 0;
  // Text that is a number from end to end is the channel number, even if a label is spelled the
  // same. "2a" stops at the "a", and a number too large for int sets ec, so both are looked up as
  // labels.
  const auto [end, ec] = std::from_chars(channel.data(), channel.data() + channel.size(), number);
  if (ec != std::errc() || end != channel.data() + channel.size()) {
    const auto label = slot->entry.labels.find(std::string(channel));
    if (label == slot->entry.labels.end()) {
      return Rejection{400, "controller '" + std::string(controller) + "' has no channel '" +
                                std::string(channel) + "'"};
    }
    number = label->second;
  }
  // The 0 is a placeholder: a caller with a value to set fills it in before Submit.
  return Command{std::string(controller), number, *act, 0};
}

void Hub::Impl::Submit(const Command& command, Done done) {
  Slot* slot = Find(command.controller);
  if (slot == nullptr) {
    Reply reply{command, {}, std::nullopt};
    // Completes on the calling thread, before Submit returns, unlike a command handed to a
    // controller.
    reply.outcome.error = make_error_code(Errc::InvalidOptions);
    done(reply);
    return;
  }
  // Both kinds of completion go through here, so each outcome reaches Finished with the command it
  // belongs to. It holds its own copy of the command, because the caller's may be gone by then.
  auto finish = [this, slot, command, done = std::move(done)](Outcome out,
                                                              std::optional<ChannelStatus> status) {
    Finished(*slot, command, {command, std::move(out), status}, done);
  };
  if (command.action == Action::Status) {
    slot->controller->StatusAsync(command.channel, [finish](Result<ChannelStatus> r) {
      finish(std::move(r.outcome), r.value);
    });
    return;
  }
  auto plain = [finish](Outcome out) { finish(std::move(out), std::nullopt); };
  Controller& c = *slot->controller;
  switch (command.action) {
    case Action::Level:
      c.SetLevelAsync(command.channel, command.value, plain);
      break;
    case Action::Mode:
      c.SetLightModeAsync(command.channel, static_cast<ClsData::LightType>(command.value), plain);
      break;
    case Action::Power:
      c.SetPowerAsync(command.channel, command.value != 0, plain);
      break;
    case Action::Status:
      break;
  }
}

// Updates the state before it calls `done`, so a completion that asks for a Snapshot finds its own
// command in it. lastError is not cleared by a success: it stays until another error replaces it.
void Hub::Impl::Finished(Slot& slot, const Command& command, Reply reply, const Done& done) {
  if (reply.outcome.accepted) {
    Remember(slot, command.channel, [&](Known& k) {
      switch (command.action) {
        case Action::Level:
          k.level = command.value;
          break;
        case Action::Mode:
          k.mode = command.value;
          break;
        case Action::Power:
          k.on = command.value != 0;
          break;
        case Action::Status:
          if (reply.status) {
            // A read gives all three fields at once and replaces whatever was assumed from earlier
            // commands.
            k = {reply.status->level, static_cast<int>(reply.status->lightMode), reply.status->on};
          }
          break;
      }
    });
  } else if (reply.outcome.error) {
    std::lock_guard lock(mutex_);
    slot.lastError = reply.outcome.error.message();
  }
  if (done) done(reply);
}

void Hub::Impl::Remember(Slot& slot, int channel, const std::function<void(Known&)>& change) {
  // Channels count from 1: on an eight-channel controller 0 and 9 are ignored here, and 8 is
  // stored at index 7.
  if (channel < 1 || channel > static_cast<int>(slot.channels.size())) return;
  nlohmann::json data;
  {
    std::lock_guard lock(mutex_);
    Known& known = slot.channels[static_cast<std::size_t>(channel - 1)];
    const Known before = known;
    change(known);
    // Emits nothing when nothing changed, so polling a channel that still reads the same stays
    // silent to the subscribers.
    if (known == before) return;
    data = KnownJson(channel, known);
  }
  Emit("state", slot, std::move(data));
}

void Hub::Impl::OnControllerEvent(std::size_t index, const ControllerEvent& event) {
  Slot& slot = *slots_.at(index);
  switch (event.kind) {
    case ControllerEventKind::Connected: {
      {
        std::lock_guard lock(mutex_);
        slot.connected = true;
      }
      Emit("connected", slot, {});
      break;
    }
    case ControllerEventKind::Failed:
    case ControllerEventKind::Disconnected: {
      bool was = false;
      {
        std::lock_guard lock(mutex_);
        // Takes the old value and clears it in one step, so "lost" goes out once per connection.
        // Failed while connected emits "failed" and "lost"; a Disconnected after it emits nothing;
        // Failed before any connection emits only "failed".
        was = std::exchange(slot.connected, false);
        if (event.error) slot.lastError = event.error.message();
      }
      if (event.kind == ControllerEventKind::Failed) {
        Emit("failed", slot, {{"error", event.error.message()}});
      }
      if (was) Emit("lost", slot, {});
      break;
    }
    case ControllerEventKind::Reply:
      Emit("reply", slot, {{"text", std::string(event.text)}});
      break;
    case ControllerEventKind::Discarded:
      Emit(
          "discarded", slot,
          {{"text", std::string(event.text)}, {"reason", std::string(DiscardName(event.discard))}});
      break;
    default:
      break;
  }
}

void Hub::Impl::Emit(std::string kind, const Slot& slot, nlohmann::json data) {
  // Callers pass {} when they have nothing to add. That makes a null value, which is turned into
  // an object before the common fields go in.
  if (!data.is_object()) data = nlohmann::json::object();
  data["kind"] = kind;
  data["controller"] = slot.entry.name;
  const Event event{std::move(kind), slot.entry.name, std::move(data)};
  std::vector<std::shared_ptr<Sink>> sinks;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy so that the hub's mutex is free while subscribers run; they may then read
    // the hub's state.
    sinks = sinks_;
  }
  for (auto& sink : sinks) {
    std::lock_guard lock(sink->mutex);
    // The copy may still hold a sink whose subscription has ended since, so `live` is checked
    // under the sink's own mutex.
    if (sink->live) sink->receive(event);
  }
}

nlohmann::json Hub::Impl::Snapshot() const {
  nlohmann::json list = nlohmann::json::array();
  // Held for the whole listing, so the result shows all controllers at one moment.
  std::lock_guard lock(mutex_);
  for (const auto& slot : slots_) {
    nlohmann::json channels = nlohmann::json::array();
    for (std::size_t i = 0; i < slot->channels.size(); ++i) {
      channels.push_back(KnownJson(static_cast<int>(i + 1), slot->channels[i]));
    }
    list.push_back(
        {{"name", slot->entry.name},
         {"address", slot->entry.address},
         {"series", slot->entry.options.series == ClsData::PowerSeriesPFBR ? "pfbr" : "pd3"},
         {"connected", slot->connected},
         {"channels", std::move(channels)},
         {"labels", slot->entry.labels},
         {"last_error", slot->lastError}});
  }
  return list;
}

std::unique_ptr<Subscription> Hub::Impl::Subscribe(std::function<void(const Event&)> receive) {
  auto sink = std::make_shared<Sink>();
  sink->receive = std::move(receive);
  {
    std::lock_guard lock(mutex_);
    // Events can arrive from here on, even before the caller has its Subscription in hand.
    sinks_.push_back(sink);
  }
  return std::make_unique<SinkSubscription>(shared_from_this(), std::move(sink));
}

// Start is a separate step because weak_from_this() works only after make_shared has finished.
Hub::Hub(Config config) : impl_(std::make_shared<Impl>(std::move(config))) {
  impl_->Start();
}

Hub::~Hub() {
  impl_->Shutdown();
}

const Config& Hub::config() const {
  return impl_->config();
}

bool Hub::WaitConnected(std::chrono::milliseconds timeout) const {
  return impl_->WaitConnected(timeout);
}

std::variant<Command, Rejection> Hub::Resolve(std::string_view controller, std::string_view channel,
                                              std::string_view action) const {
  return impl_->Resolve(controller, channel, action);
}

void Hub::Submit(const Command& command, Done done) {
  impl_->Submit(command, std::move(done));
}

Reply Hub::Run(const Command& command) {
  // Shared because std::function needs a callable that can be copied, and a promise can only be
  // moved.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  impl_->Submit(command, [promise](const Reply& r) { promise->set_value(r); });
  return future.get();
}

// Submits every level before it waits for any, so controllers work side by side. The replies come
// in the recipe's order, not in order of completion. A controller the hub does not know gives a
// reply with an error and does not stop the rest; a recipe without levels gives an empty list, not
// nullopt.
std::optional<std::vector<Reply>> Hub::ApplyRecipe(const std::string& name) {
  const auto& recipes = impl_->config().recipes;
  const auto recipe =
      std::find_if(recipes.begin(), recipes.end(), [&](const Recipe& r) { return r.name == name; });
  if (recipe == recipes.end()) return std::nullopt;
  std::vector<std::future<Reply>> pending;
  for (const auto& [controller, levels] : recipe->levels) {
    for (const auto& [channel, level] : levels) {
      auto promise = std::make_shared<std::promise<Reply>>();
      pending.push_back(promise->get_future());
      impl_->Submit({controller, channel, Action::Level, level},
                    [promise](const Reply& r) { promise->set_value(r); });
    }
  }
  std::vector<Reply> replies;
  replies.reserve(pending.size());
  for (auto& f : pending) replies.push_back(f.get());
  return replies;
}

nlohmann::json Hub::Snapshot() const {
  return impl_->Snapshot();
}

nlohmann::json Hub::Recipes() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& recipe : impl_->config().recipes) {
    nlohmann::json levels = nlohmann::json::object();
    for (const auto& [controller, channels] : recipe.levels) {
      for (const auto& [channel, level] : channels) {
        // JSON keys are strings, so channel 3 of line3 at level 120 becomes {"line3": {"3": 120}}.
        levels[controller][std::to_string(channel)] = level;
      }
    }
    list.push_back({{"name", recipe.name}, {"levels", std::move(levels)}});
  }
  return list;
}

std::unique_ptr<Subscription> Hub::Subscribe(std::function<void(const Event&)> receive) {
  return impl_->Subscribe(std::move(receive));
}

}  // namespace Tessaran::Gateway
