// Controllers and EIA-485 buses behind C handles: each call checks its arguments, runs the C++
// API's call and hands its outcome over in C form.

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "tessaran/c/internal/c_support.h"
#include "tessaran/controller/address.h"
#include "tessaran/controller/bus.h"
#include "tessaran/controller/controller.h"

// What a controller handle points to. The host holds the bare pointer that release() gave up and
// owns it until tessaran_controller_destroy, which deletes this struct and, through the
// unique_ptr, the controller in it.
struct tessaran_controller {
  std::unique_ptr<Tessaran::Controller> controller;
};

// The bus is shared because tessaran_controller_create_on_bus passes this pointer to the
// controllers it builds. Destroying the handle gives up one reference, so the bus itself lives on
// while another holder remains.
struct tessaran_bus {
  std::shared_ptr<Tessaran::ControllerBus> bus;
};

// Shared for the same reason as the bus: tessaran_controller_create_on_engine passes the pointer
// on, and the handle is just one of its holders.
struct tessaran_engine {
  std::shared_ptr<Tessaran::ControllerEngine> engine;
};

namespace Tessaran::c_internal {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// OnEvent hands these enums to C by a plain cast, so their numbers must equal the C constants. If
// one of the values checked here is renumbered on either side, the build stops instead of events
// changing meaning.
static_assert(static_cast<int>(ControllerEventKind::Disconnected) == TESSARAN_EVENT_DISCONNECTED &&
              static_cast<int>(ControllerEventKind::Reply) == TESSARAN_EVENT_REPLY);
static_assert(static_cast<int>(DiscardReason::Unsolicited) == TESSARAN_DISCARD_UNSOLICITED &&
              static_cast<int>(DiscardReason::WrongId) == TESSARAN_DISCARD_WRONG_ID);

// Hands a controller's events to a C observer.
class CObserver final : public ControllerObserver {
 public:
  // `user` is not owned: it is kept as an opaque pointer and passed back with every event, so it
  // must stay valid for as long as events can arrive.
  CObserver(tessaran_observer observer, void* user) : observer_(observer), user_(user) {}

  // Builds the C event on the stack with its text pointing into the C++ event, so both are good
  // only until the observer returns; a host that needs them later must copy them. The text's
  // extent is given by the length beside it. The leading size tells the host which layout it was
  // handed.
  void OnEvent(const ControllerEvent& event) override {
    const tessaran_event out{sizeof(tessaran_event),
                             static_cast<int32_t>(event.kind),
                             event.text.data(),
                             event.text.size(),
                             StatusOf(event.error),
                             event.write,
                             static_cast<int32_t>(event.discard),
                             static_cast<int32_t>(event.delay.count())};
    observer_(user_, &out);
  }

 private:
  tessaran_observer observer_;
  void* user_;
};

// The options' address text as the C++ API's default options reach it.
const std::string& DefaultAddress() {
  // Built once, on first use, which the language makes thread-safe for a local static. It has to
  // be static because tessaran_controller_options_init hands its c_str() to the host, where a
  // temporary's text would dangle.
  static const std::string text = [] {
    const ControllerOptions defaults;
    Address address;
    address.host = defaults.host;
    address.port = defaults.port;
    return ToString(address);
  }();
  return text;
}

// Parses the text and sets the address fields in `out`. On a parse failure `out` is left as it
// was, and the message quotes the text together with the parser's reason. `text` must not be null;
// ToOptions sees to that before calling.
tessaran_status ApplyAddressText(const char* text, ControllerOptions& out) {
  const AddressParse parsed = ParseAddress(text);
  if (!parsed) {
    return Fail(TESSARAN_E_BAD_ADDRESS_TEXT,
                "address '" + std::string(text) + "': " + parsed.problem);
  }
  ApplyAddress(*parsed.address, out);
  return TESSARAN_OK;
}

// The C++ options of `in`; its address is required unless `addressOptional`.
tessaran_status ToOptions(const tessaran_controller_options* in, bool addressOptional,
                          ControllerOptions& out) {
  // The order matters: the size is judged before the other fields are read, because a caller built
  // with another layout may not have them all. Only then can the address pointer be looked at.
  if (in == nullptr) return TESSARAN_E_NULL_ARGUMENT;
  if (!SizeFits(in->size, kOptionsSizeV1)) return TESSARAN_E_BAD_SIZE;
  if (in->address == nullptr && !addressOptional) return TESSARAN_E_NULL_ARGUMENT;
  // Numbers change type here and are not checked for range. Flags cross the C boundary as
  // integers, where any non-zero value counts as true, and durations are plain counts in the unit
  // that ends their name: 1500 in connect_timeout_ms becomes milliseconds(1500).
  out.series = static_cast<ClsData::PowerType>(in->series);
  out.protocol = static_cast<ClsData::ProtcolType>(in->protocol);
  out.id = in->id;
  out.checksum = in->checksum != 0;
  out.unit = static_cast<ClsData::UnitChoice>(in->unit);
  out.connectTimeout = milliseconds(in->connect_timeout_ms);
  out.replyTimeout = milliseconds(in->reply_timeout_ms);
  out.writesPerCommand = in->writes_per_command;
  out.reconnect = in->reconnect != 0;
  out.reconnectDelayMin = milliseconds(in->reconnect_delay_min_ms);
  out.reconnectDelayMax = milliseconds(in->reconnect_delay_max_ms);
  // Filled by position in the order enabled, idle, interval, probes. Idle and interval are both
  // seconds, so swapping them would still compile.
  out.keepalive = {in->keepalive != 0, seconds(in->keepalive_idle_s),
                   seconds(in->keepalive_interval_s), in->keepalive_probes};
  // The C function pointer and its user pointer are wrapped into one object that the options own
  // jointly with whoever they are passed to. Without a function, `out.observer` keeps its default.
  if (in->observer != nullptr) {
    out.observer = std::make_shared<CObserver>(in->observer, in->observer_user);
  }
  // The address comes last because it is the one step that can still fail. A null one gets this
  // far only with `addressOptional`, and then `out` keeps its default host and port.
  return in->address == nullptr ? TESSARAN_OK : ApplyAddressText(in->address, out);
}

tessaran_outcome Convert(const Outcome& from, OutcomeTexts& texts, int32_t /*kind*/) {
  return ToC(from, texts);
}
tessaran_outcome Convert(const Result<ChannelStatus>& from, OutcomeTexts& texts, int32_t) {
  return ToC(from, texts);
}
tessaran_outcome Convert(const Result<OverCurrent>& from, OutcomeTexts& texts, int32_t) {
  return ToC(from, texts);
}
// A bare int does not say what it measures, so the command supplies the kind, such as
// TESSARAN_VALUE_KNOB or TESSARAN_VALUE_VERSION, and it is passed on with the number.
tessaran_outcome Convert(const Result<int>& from, OutcomeTexts& texts, int32_t kind) {
  return ToC(from, texts, kind);
}

// A blocking call: `call(controller)` gives an Outcome or a Result.
template <class Call>
tessaran_status Blocking(tessaran_controller* c, tessaran_outcome* out, Call call,
                         int32_t kind = TESSARAN_VALUE_NONE) {
  return Guarded([&]() -> tessaran_status {
    if (c == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // `out` is checked before the command runs. Found bad afterwards, it would leave a command
    // carried out on the controller with nowhere to report its outcome.
    if (const tessaran_status checked = CheckOutcome(out); checked != TESSARAN_OK) return checked;
    // Convert fills the texts alongside the outcome, so the two stay together until Deliver takes
    // the texts over by move.
    OutcomeTexts texts;
    const tessaran_outcome from = Convert(call(*c->controller), texts, kind);
    return Deliver(out, from, std::move(texts));
  });
}

// The completion of an async call: the C outcome of `result` to `done`, exactly once.
template <class T>
Completion<T> ToDone(tessaran_completion done, void* user, int32_t kind) {
  // Everything is captured by value, because the completion can run after the function that
  // started the command has returned. `user` is not owned and must stay valid until `done` has
  // been called.
  return [done, user, kind](T result) {
    OutcomeTexts texts;
    tessaran_outcome out = TESSARAN_OUTCOME_INIT;
    // Only the conversion is inside the try. Complete stands behind it, where both paths meet, so
    // `done` is reached once either way; inside the try, a throw from Complete would lead to a
    // second call.
    try {
      out = Convert(result, texts, kind);
    } catch (...) {  // no memory for the texts: the status still reaches the host
      // Both are reset before the status is set, so nothing half converted reaches the host: it
      // sees an initial outcome whose status alone says what went wrong.
      texts = {};
      out = TESSARAN_OUTCOME_INIT;
      out.status = TESSARAN_E_OUT_OF_MEMORY;
    }
    Complete(done, user, out, texts);
  };
}

// An async call: `start(controller, completion)` starts it.
template <class T, class Start>
tessaran_status Async(tessaran_controller* c, tessaran_completion done, void* user, Start start,
                      int32_t kind = TESSARAN_VALUE_NONE) {
  return Guarded([&]() -> tessaran_status {
    // A null handle or a null `done` is reported by the returned status alone: nothing is started
    // and no completion follows. TESSARAN_OK in turn means the command was started, not that it
    // succeeded; its result goes to `done`.
    if (c == nullptr || done == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // `start` is called right here and not kept, which is why the lambdas of the async functions
    // below may capture their arguments by reference.
    start(*c->controller, ToDone<T>(done, user, kind));
    return TESSARAN_OK;
  });
}

// Builds the C++ command by value, so the host's struct is read while the call runs and not
// afterwards, also by tessaran_controller_execute_async. Any non-zero power gives TypeOn, 0 gives
// TypeOff.
ClsData::CmdSetting ToSetting(const tessaran_command& in) {
  ClsData::CmdSetting s;
  s.mode = in.mode;
  s.channel = in.channel;
  s.dimmer = in.dimmer;
  s.lightMode = in.light_mode;
  s.powerOnOff = in.power != 0 ? ClsData::TypeOn : ClsData::TypeOff;
  return s;
}

bool Complete(const tessaran_network_settings* s) {
  return s != nullptr && s->ip_address != nullptr && s->subnet_mask != nullptr &&
         s->default_gateway != nullptr;
}

// Uses the struct and its texts without a null check, so Complete must have approved it first. The
// fields are filled by position, and three of them are texts: a changed order would compile and
// mix up address, mask and gateway.
NetworkSettings ToNetwork(const tessaran_network_settings& in) {
  return {in.ip_address, in.subnet_mask, in.default_gateway, in.receive_port};
}

// The C side passes a fixed-width integer instead of the C++ enum. The cast keeps the number and
// refuses none, so this layer gives no error of its own for an unknown mode.
ClsData::LightType Light(int32_t mode) {
  return static_cast<ClsData::LightType>(mode);
}
ClsData::CommunicationSettingType Setting(int32_t which) {
  return static_cast<ClsData::CommunicationSettingType>(which);
}

// Does for a bus handle what Blocking does for a controller: both pointers are checked before
// anything happens on the line, then the outcome goes out through Deliver. `connect` chooses
// between Connect and Disconnect, which share all the rest.
tessaran_status BusOutcome(tessaran_bus* bus, tessaran_outcome* out, bool connect) {
  return Guarded([&]() -> tessaran_status {
    if (bus == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    if (const tessaran_status checked = CheckOutcome(out); checked != TESSARAN_OK) return checked;
    OutcomeTexts texts;
    const tessaran_outcome from =
        ToC(connect ? bus->bus->Connect() : bus->bus->Disconnect(), texts);
    return Deliver(out, from, std::move(texts));
  });
}

}  // namespace

// Builds a handle from finished C++ options. A non-null `fn` replaces the observer already in
// `options`, a null one leaves it alone. There is no Guarded in here, so an exception from the
// constructor passes to the caller, which has to be guarded itself as tessaran_controller_create
// is.
tessaran_status MakeController(ControllerOptions options, tessaran_observer fn, void* user,
                               tessaran_controller** controller) {
  if (controller == nullptr) return TESSARAN_E_NULL_ARGUMENT;
  if (fn != nullptr) options.observer = std::make_shared<CObserver>(fn, user);
  // `made` owns the struct until release(). If building the Controller throws, the struct is freed
  // and `*controller` stays as it was. The other create functions use the same order: build
  // everything, then release as the last step.
  auto made = std::make_unique<tessaran_controller>();
  made->controller = std::make_unique<Controller>(std::move(options));
  *controller = made.release();
  return TESSARAN_OK;
}

}  // namespace Tessaran::c_internal

using namespace Tessaran::c_internal;
using Tessaran::ChannelStatus;
using Tessaran::Controller;
using Tessaran::Outcome;
using Tessaran::OverCurrent;
using Tessaran::Result;

extern "C" {

// Takes the defaults from a fresh ControllerOptions, so the C side has no second set of numbers to
// keep in step. The address points at static text that the host must not free, and the observer
// and its user pointer start out null.
TESSARAN_C_API tessaran_status tessaran_controller_options_init(tessaran_controller_options* o) {
  return Guarded([&]() -> tessaran_status {
    if (o == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // The struct is filled by position, so this list must follow the field order of
    // tessaran_controller_options. Many neighbours are plain integers, and two that trade places
    // would compile without a word. The size goes first, where ToOptions checks it.
    const Tessaran::ControllerOptions d;
    *o = tessaran_controller_options{sizeof(tessaran_controller_options),
                                     DefaultAddress().c_str(),
                                     d.series,
                                     d.protocol,
                                     d.id,
                                     d.checksum ? 1 : 0,
                                     d.unit,
                                     static_cast<int32_t>(d.connectTimeout.count()),
                                     static_cast<int32_t>(d.replyTimeout.count()),
                                     d.writesPerCommand,
                                     d.reconnect ? 1 : 0,
                                     static_cast<int32_t>(d.reconnectDelayMin.count()),
                                     static_cast<int32_t>(d.reconnectDelayMax.count()),
                                     d.keepalive.enabled ? 1 : 0,
                                     static_cast<int32_t>(d.keepalive.idle.count()),
                                     static_cast<int32_t>(d.keepalive.interval.count()),
                                     d.keepalive.probes,
                                     nullptr,
                                     nullptr};
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_controller_create(const tessaran_controller_options* o,
                                                          tessaran_controller** controller) {
  return Guarded([&]() -> tessaran_status {
    if (controller == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    Tessaran::ControllerOptions options;
    // `false` makes the address mandatory: a controller with no bus to join has no other source
    // for one, and a null address ends here with TESSARAN_E_NULL_ARGUMENT.
    if (const tessaran_status s = ToOptions(o, false, options); s != TESSARAN_OK) return s;
    // The nulls mean "no separate observer". ToOptions has already put the one from `o` into the
    // options, and a function passed here would replace it.
    return MakeController(std::move(options), nullptr, nullptr, controller);
  });
}

TESSARAN_C_API tessaran_status
tessaran_controller_create_on_engine(tessaran_engine* engine, const tessaran_controller_options* o,
                                     tessaran_controller** controller) {
  return Guarded([&]() -> tessaran_status {
    // Checked before the options, so a missing engine is reported even when `o` is bad as well.
    // `*controller` is written only on success.
    if (engine == nullptr || controller == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    Tessaran::ControllerOptions options;
    if (const tessaran_status s = ToOptions(o, false, options); s != TESSARAN_OK) return s;
    auto made = std::make_unique<tessaran_controller>();
    // The controller is built in place rather than by MakeController, which has no parameter for
    // an engine. It is given the shared pointer, not the C handle, and so does not depend on the
    // handle staying alive.
    made->controller = std::make_unique<Controller>(std::move(options), engine->engine);
    *controller = made.release();
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_engine_create(int32_t threads, tessaran_engine** engine) {
  return Guarded([&]() -> tessaran_status {
    if (engine == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // The count is signed, so 0 and negative numbers fail the first test. The 4 in the message is
    // written out by hand and has to follow kMaxThreads if that changes.
    if (threads < 1 || threads > Tessaran::ControllerEngine::kMaxThreads) {
      return Fail(TESSARAN_E_INVALID_ARGUMENT, "an engine has 1 to 4 threads");
    }
    auto made = std::make_unique<tessaran_engine>();
    made->engine = std::make_shared<Tessaran::ControllerEngine>(threads);
    *engine = made.release();
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_engine_destroy(tessaran_engine* engine) {
  return Guarded([&]() -> tessaran_status {
    if (engine == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // Takes back the ownership that tessaran_engine_create released. What goes for certain is the
    // handle; the engine behind it goes with its last shared reference, which may be held
    // elsewhere.
    std::unique_ptr<tessaran_engine> owned(engine);
    owned.reset();
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_controller_create_on_bus(
    tessaran_bus* bus, const tessaran_controller_options* o, tessaran_controller** controller) {
  return Guarded([&]() -> tessaran_status {
    if (bus == nullptr || controller == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    Tessaran::ControllerOptions options;
    // `true` lets the address be null, since the controller is attached to the bus given. An
    // address that is present is still parsed, so a malformed one fails the call even here.
    if (const tessaran_status s = ToOptions(o, true, options); s != TESSARAN_OK) return s;
    auto made = std::make_unique<tessaran_controller>();
    made->controller = std::make_unique<Controller>(std::move(options), bus->bus);
    *controller = made.release();
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_controller_destroy(tessaran_controller* controller) {
  return Guarded([&]() -> tessaran_status {
    if (controller == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // The reverse of release() in the create functions: the unique_ptr deletes the struct and its
    // controller before the status is returned. The handle is dead after that and must not be used
    // or destroyed again.
    std::unique_ptr<tessaran_controller> owned(controller);
    owned.reset();
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_controller_connected(const tessaran_controller* c,
                                                             int32_t* connected) {
  return Guarded([&]() -> tessaran_status {
    // The answer goes through `connected` as exactly 1 or 0, and the status speaks of the call
    // alone: an unconnected controller gives TESSARAN_OK and 0. With a null argument nothing is
    // written.
    if (c == nullptr || connected == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    *connected = c->controller->connected() ? 1 : 0;
    return TESSARAN_OK;
  });
}

// The commands: each a blocking and an async form over the same C++ call.

TESSARAN_C_API tessaran_status tessaran_controller_connect(tessaran_controller* c,
                                                           tessaran_outcome* out) {
  // The type that the lambda returns picks the Convert overload at compile time, so a command
  // needs no conversion code of its own.
  return Blocking(c, out, [](Controller& k) { return k.Connect(); });
}
TESSARAN_C_API tessaran_status tessaran_controller_connect_async(tessaran_controller* c,
                                                                 tessaran_completion done,
                                                                 void* user) {
  // The result type is spelled out because it cannot be deduced from a lambda with an `auto`
  // parameter. It must be the type the C++ call completes with, as it shapes both the completion
  // and the Convert overload behind it.
  return Async<Outcome>(c, done, user, [](Controller& k, auto d) { k.ConnectAsync(d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_disconnect(tessaran_controller* c,
                                                              tessaran_outcome* out) {
  return Blocking(c, out, [](Controller& k) { return k.Disconnect(); });
}
TESSARAN_C_API tessaran_status tessaran_controller_disconnect_async(tessaran_controller* c,
                                                                    tessaran_completion done,
                                                                    void* user) {
  return Async<Outcome>(c, done, user, [](Controller& k, auto d) { k.DisconnectAsync(d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_set_level(tessaran_controller* c,
                                                             int32_t channel, int32_t level,
                                                             tessaran_outcome* out) {
  // Channel and level go on as given. This layer checks pointers and sizes, not ranges, so a
  // refusal of a bad channel has to come from the controller through the outcome.
  return Blocking(c, out, [&](Controller& k) { return k.SetLevel(channel, level); });
}
TESSARAN_C_API tessaran_status tessaran_controller_set_level_async(tessaran_controller* c,
                                                                   int32_t channel, int32_t level,
                                                                   tessaran_completion done,
                                                                   void* user) {
  return Async<Outcome>(c, done, user,
                        [&](Controller& k, auto d) { k.SetLevelAsync(channel, level, d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_set_light_mode(tessaran_controller* c,
                                                                  int32_t channel, int32_t mode,
                                                                  tessaran_outcome* out) {
  return Blocking(c, out, [&](Controller& k) { return k.SetLightMode(channel, Light(mode)); });
}
TESSARAN_C_API tessaran_status tessaran_controller_set_light_mode_async(
    tessaran_controller* c, int32_t channel, int32_t mode, tessaran_completion done, void* user) {
  return Async<Outcome>(
      c, done, user, [&](Controller& k, auto d) { k.SetLightModeAsync(channel, Light(mode), d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_set_power(tessaran_controller* c,
                                                             int32_t channel, int32_t on,
                                                             tessaran_outcome* out) {
  // Any non-zero `on` means on: 2 and -1 switch the channel on just as 1 does.
  return Blocking(c, out, [&](Controller& k) { return k.SetPower(channel, on != 0); });
}
TESSARAN_C_API tessaran_status tessaran_controller_set_power_async(tessaran_controller* c,
                                                                   int32_t channel, int32_t on,
                                                                   tessaran_completion done,
                                                                   void* user) {
  return Async<Outcome>(c, done, user,
                        [&](Controller& k, auto d) { k.SetPowerAsync(channel, on != 0, d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_set_power_all(tessaran_controller* c, int32_t on,
                                                                 tessaran_outcome* out) {
  return Blocking(c, out, [&](Controller& k) { return k.SetPowerAll(on != 0); });
}
TESSARAN_C_API tessaran_status tessaran_controller_set_power_all_async(tessaran_controller* c,
                                                                       int32_t on,
                                                                       tessaran_completion done,
                                                                       void* user) {
  return Async<Outcome>(c, done, user,
                        [&](Controller& k, auto d) { k.SetPowerAllAsync(on != 0, d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_status(tessaran_controller* c, int32_t channel,
                                                          tessaran_outcome* out) {
  return Blocking(c, out, [&](Controller& k) { return k.Status(channel); });
}
TESSARAN_C_API tessaran_status tessaran_controller_status_async(tessaran_controller* c,
                                                                int32_t channel,
                                                                tessaran_completion done,
                                                                void* user) {
  // The result is a structure and not a bare number, so no kind is given and the default
  // TESSARAN_VALUE_NONE goes to an overload that ignores it.
  return Async<Result<ChannelStatus>>(c, done, user,
                                      [&](Controller& k, auto d) { k.StatusAsync(channel, d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_check_over_current(tessaran_controller* c,
                                                                      tessaran_outcome* out) {
  return Blocking(c, out, [](Controller& k) { return k.CheckOverCurrent(); });
}
TESSARAN_C_API tessaran_status tessaran_controller_check_over_current_async(
    tessaran_controller* c, tessaran_completion done, void* user) {
  return Async<Result<OverCurrent>>(c, done, user,
                                    [](Controller& k, auto d) { k.CheckOverCurrentAsync(d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_init_all_channels(tessaran_controller* c,
                                                                     tessaran_outcome* out) {
  return Blocking(c, out, [](Controller& k) { return k.InitAllChannels(); });
}
TESSARAN_C_API tessaran_status tessaran_controller_init_all_channels_async(tessaran_controller* c,
                                                                           tessaran_completion done,
                                                                           void* user) {
  return Async<Outcome>(c, done, user, [](Controller& k, auto d) { k.InitAllChannelsAsync(d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_knob_value(tessaran_controller* c,
                                                              tessaran_outcome* out) {
  // The kind has to be named for the int queries. Left out, it would fall back to
  // TESSARAN_VALUE_NONE, and the knob's number would go out without its label.
  return Blocking(
      c, out, [](Controller& k) { return k.KnobValue(); }, TESSARAN_VALUE_KNOB);
}
TESSARAN_C_API tessaran_status tessaran_controller_knob_value_async(tessaran_controller* c,
                                                                    tessaran_completion done,
                                                                    void* user) {
  // Must carry the same kind as the blocking form, so that a host can read both outcomes with the
  // same code.
  return Async<Result<int>>(
      c, done, user, [](Controller& k, auto d) { k.KnobValueAsync(d); }, TESSARAN_VALUE_KNOB);
}

TESSARAN_C_API tessaran_status tessaran_controller_command_value(tessaran_controller* c,
                                                                 tessaran_outcome* out) {
  return Blocking(
      c, out, [](Controller& k) { return k.CommandValue(); }, TESSARAN_VALUE_COMMAND_VALUE);
}
TESSARAN_C_API tessaran_status tessaran_controller_command_value_async(tessaran_controller* c,
                                                                       tessaran_completion done,
                                                                       void* user) {
  return Async<Result<int>>(
      c, done, user, [](Controller& k, auto d) { k.CommandValueAsync(d); },
      TESSARAN_VALUE_COMMAND_VALUE);
}

TESSARAN_C_API tessaran_status tessaran_controller_version(tessaran_controller* c,
                                                           tessaran_outcome* out) {
  return Blocking(
      c, out, [](Controller& k) { return k.Version(); }, TESSARAN_VALUE_VERSION);
}
TESSARAN_C_API tessaran_status tessaran_controller_version_async(tessaran_controller* c,
                                                                 tessaran_completion done,
                                                                 void* user) {
  return Async<Result<int>>(
      c, done, user, [](Controller& k, auto d) { k.VersionAsync(d); }, TESSARAN_VALUE_VERSION);
}

TESSARAN_C_API tessaran_status tessaran_controller_status_word(tessaran_controller* c,
                                                               tessaran_outcome* out) {
  return Blocking(
      c, out, [](Controller& k) { return k.StatusWord(); }, TESSARAN_VALUE_STATUS_WORD);
}
TESSARAN_C_API tessaran_status tessaran_controller_status_word_async(tessaran_controller* c,
                                                                     tessaran_completion done,
                                                                     void* user) {
  // The blocking and async forms each name the kind for themselves, so a change to one has to be
  // repeated in the other.
  return Async<Result<int>>(
      c, done, user, [](Controller& k, auto d) { k.StatusWordAsync(d); },
      TESSARAN_VALUE_STATUS_WORD);
}

TESSARAN_C_API tessaran_status tessaran_controller_set_network_value(tessaran_controller* c,
                                                                     int32_t which,
                                                                     const char* value,
                                                                     tessaran_outcome* out) {
  // Stands ahead of Blocking and outside Guarded, so it reports through Fail instead of returning
  // a bare status. A null value is therefore noticed before a null controller, and `out` is not
  // touched.
  if (value == nullptr) return Fail(TESSARAN_E_NULL_ARGUMENT);
  return Blocking(c, out, [&](Controller& k) { return k.SetNetworkValue(Setting(which), value); });
}
TESSARAN_C_API tessaran_status tessaran_controller_set_network_value_async(tessaran_controller* c,
                                                                           int32_t which,
                                                                           const char* value,
                                                                           tessaran_completion done,
                                                                           void* user) {
  // The returned status is the only report of a null value: `done` is not called for it.
  if (value == nullptr) return Fail(TESSARAN_E_NULL_ARGUMENT);
  return Async<Outcome>(c, done, user, [&](Controller& k, auto d) {
    k.SetNetworkValueAsync(Setting(which), value, d);
  });
}

TESSARAN_C_API tessaran_status tessaran_controller_set_network(
    tessaran_controller* c, const tessaran_network_settings* settings, tessaran_outcome* out) {
  // Must come before the lambda, because ToNetwork dereferences `settings` and its texts
  // unchecked. One missing text, say a null default_gateway, refuses the whole call and no setting
  // is sent.
  if (!Complete(settings)) return Fail(TESSARAN_E_NULL_ARGUMENT);
  return Blocking(c, out, [&](Controller& k) { return k.SetNetwork(ToNetwork(*settings)); });
}
TESSARAN_C_API tessaran_status tessaran_controller_set_network_async(
    tessaran_controller* c, const tessaran_network_settings* settings, tessaran_completion done,
    void* user) {
  if (!Complete(settings)) return Fail(TESSARAN_E_NULL_ARGUMENT);
  // ToNetwork runs inside the lambda, which Async calls at once, so the settings struct is read
  // before this function returns.
  return Async<Outcome>(c, done, user,
                        [&](Controller& k, auto d) { k.SetNetworkAsync(ToNetwork(*settings), d); });
}

TESSARAN_C_API tessaran_status tessaran_controller_execute(tessaran_controller* c,
                                                           const tessaran_command* command,
                                                           tessaran_outcome* out) {
  if (command == nullptr) return Fail(TESSARAN_E_NULL_ARGUMENT);
  return Blocking(c, out, [&](Controller& k) { return k.Execute(ToSetting(*command)); });
}
TESSARAN_C_API tessaran_status tessaran_controller_execute_async(tessaran_controller* c,
                                                                 const tessaran_command* command,
                                                                 tessaran_completion done,
                                                                 void* user) {
  // ToSetting takes a reference, so the null test has to happen before the lambda dereferences
  // `command`.
  if (command == nullptr) return Fail(TESSARAN_E_NULL_ARGUMENT);
  return Async<Outcome>(c, done, user,
                        [&](Controller& k, auto d) { k.ExecuteAsync(ToSetting(*command), d); });
}

// Buses.

TESSARAN_C_API tessaran_status tessaran_bus_create(const tessaran_controller_options* o,
                                                   tessaran_bus** bus) {
  return Guarded([&]() -> tessaran_status {
    if (bus == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    Tessaran::ControllerOptions options;
    // A bus is described by the same options struct as a controller, and here the address is
    // mandatory. Controllers made on the bus later may leave theirs null.
    if (const tessaran_status s = ToOptions(o, false, options); s != TESSARAN_OK) return s;
    auto made = std::make_unique<tessaran_bus>();
    made->bus = std::make_shared<Tessaran::ControllerBus>(std::move(options));
    *bus = made.release();
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_bus_destroy(tessaran_bus* bus) {
  return Guarded([&]() -> tessaran_status {
    if (bus == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // Gives up the handle's reference. Controllers built on the bus have their own handles, which
    // this call does not free; each still needs tessaran_controller_destroy.
    std::unique_ptr<tessaran_bus> owned(bus);
    owned.reset();
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_bus_connect(tessaran_bus* bus, tessaran_outcome* out) {
  return BusOutcome(bus, out, true);
}

TESSARAN_C_API tessaran_status tessaran_bus_disconnect(tessaran_bus* bus, tessaran_outcome* out) {
  return BusOutcome(bus, out, false);
}

TESSARAN_C_API tessaran_status tessaran_bus_connected(const tessaran_bus* bus, int32_t* connected) {
  return Guarded([&]() -> tessaran_status {
    // Null pointers are the one failure tested for here. A bus that is not connected is a normal
    // answer, TESSARAN_OK with 0 in `connected`.
    if (bus == nullptr || connected == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    *connected = bus->bus->connected() ? 1 : 0;
    return TESSARAN_OK;
  });
}

}  // extern "C"
