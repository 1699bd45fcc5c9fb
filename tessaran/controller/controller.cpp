/*
 * Turns each controller call into a request, checks it, builds it into a prepared command and
 * passes that to a link session, which answers with an Outcome. Callback forms go through
 * Impl::Run, blocking commands through Impl::Call, and future forms wrap the callback forms in a
 * promise. A decode function makes the caller's result type from the finished Outcome. An Impl
 * either owns its session or shares the one of a bus, and that choice decides whether a command
 * may use the calling thread and what destruction ends. Per-call settings reach a command through
 * a thread-local pointer, read on the thread that starts it.
 */
#include "tessaran/controller/controller.h"

#include <optional>
#include <type_traits>

#include "tessaran/controller/bus.h"
#include "tessaran/controller/internal/access.h"
#include "tessaran/controller/internal/command.h"
#include "tessaran/controller/internal/engine_core.h"
#include "tessaran/controller/internal/interruptible_wait.h"
#include "tessaran/controller/internal/link_factory.h"
#include "tessaran/controller/internal/link_session.h"
#include "tessaran/controller/internal/network_check.h"
#include "tessaran/controller/internal/relink.h"
#include "tessaran/controller/internal/tcp_link.h"

namespace Tessaran {

using controller_internal::Access;
using controller_internal::LinkSession;
using controller_internal::PendingCommand;
using controller_internal::PreparedCommand;
using controller_internal::Refusal;
using controller_internal::Request;

namespace {

// The decode of a command whose outcome is all it answers.
struct SameOutcome {
  // The command goes unused but stays in the signature, so that Run and Call can invoke every
  // decode function in the same way.
  Outcome operator()(const PreparedCommand& /*command*/, Outcome out) const { return out; }
};
// Submit recognises this decode by its type, SameOutcome, and then skips the wrapper; a lambda
// doing the same would work but lose that shortcut.
constexpr SameOutcome Same{};

// An empty problem text gives a default Refusal, which tests false and so means "go on". Otherwise
// the text travels with the code into Outcome::problem, for example that port 70000 is outside 1
// to 65535.
Refusal CheckOptions(const ControllerOptions& o) {
  std::string problem = OptionsProblem(o);
  if (problem.empty()) return {};
  return {Errc::InvalidOptions, std::move(problem)};
}

// The network checks say in words what is wrong; the command's own validation says only which
// code.
Refusal CheckRequest(const Request& r) {
  switch (r.kind) {
    case Request::Kind::NetworkValue:
      return controller_internal::CheckNetworkValue(r.which, r.value);
    case Request::Kind::Network:
      return controller_internal::CheckNetwork(r.network);
    case Request::Kind::Command:
      break;
  }
  // Plain commands pass here unchecked; PreparedCommand::Build validates them as the next step of
  // Prepare.
  return {};
}

// Front-panel channel 1 to 8 as ClsData counts it; anything else becomes a channel that the
// validation refuses (never ChAll, which only SetPowerAll may name).
int32_t ChannelIndex(int channel) {
  // Channel 1 gives 0 and channel 8 gives 7, while 0 and 9 both give -1.
  return channel >= 1 && channel <= 8 ? channel - 1 : -1;
}

// The default channel 1 becomes index 0, a valid channel for the commands that take none from
// their caller, such as the over-current check.
Request Command(ClsData::ModeType mode, int channel = 1) {
  Request r;
  r.setting.mode = mode;
  r.setting.channel = ChannelIndex(channel);
  return r;
}

// The level is stored as given, because its range depends on the series and unit, which are known
// only when Prepare builds the command. Level(1, 100) sets channel 0 and dimmer 100.
Request Level(int channel, int level) {
  Request r = Command(ClsData::ModeDimmer, channel);
  r.setting.dimmer = level;
  return r;
}

Request LightMode(int channel, ClsData::LightType mode) {
  Request r = Command(ClsData::ModeLight, channel);
  r.setting.lightMode = mode;
  return r;
}

Request Power(int channel, bool on) {
  Request r = Command(ClsData::ModePowerOnOff, channel);
  r.setting.powerOnOff = on ? ClsData::TypeOn : ClsData::TypeOff;
  return r;
}

// ChannelIndex cannot yield ChAll, so the request is first made for channel 1 and its channel then
// overwritten.
Request PowerAll(bool on) {
  Request r = Power(1, on);
  r.setting.channel = ClsData::ChAll;
  return r;
}

// The kind must be set here, since it is what sends the request through CheckNetworkValue in
// CheckRequest.
Request NetworkValue(ClsData::CommunicationSettingType which, const std::string& value) {
  Request r;
  r.kind = Request::Kind::NetworkValue;
  r.which = which;
  r.value = value;
  return r;
}

Request Network(const NetworkSettings& settings) {
  Request r;
  r.kind = Request::Kind::Network;
  r.network = settings;
  return r;
}

// The setting already counts channels from 0 and may hold ChAll, so it is taken over without
// ChannelIndex; converting it again would shift every channel by one.
Request Classic(const ClsData::CmdSetting& command) {
  Request r;
  r.setting = command;
  return r;
}

// Points into the innermost CallScope living on this thread, and is null when there is none. It
// has to be read before work passes to an engine thread, because that thread has a pointer of its
// own.
thread_local const CallSettings* tCallSettings = nullptr;

// The request with the reply timeout of the calling thread's CallScope.
Request Scoped(Request request) {
  // An inner scope's 0 overwrites the request's timeout too, and means the controller's own reply
  // timeout.
  if (tCallSettings != nullptr) request.replyTimeout = tCallSettings->replyTimeout;
  return request;
}

// Builds the answer of a call that got no outcome from the session. T is either Outcome itself or
// a Result, whose value then stays as value-initialisation left it.
template <class T>
T Refused(Refusal refusal) {
  T out{};
  // The explicit reference return type matters: without it the lambda would return a copy, and the
  // error would be written to that copy instead of `out`.
  Outcome& outcome = [&out]() -> Outcome& {
    if constexpr (std::is_same_v<T, Outcome>) {
      return out;
    } else {
      return out.outcome;
    }
  }();
  outcome.error = refusal.error;
  outcome.problem = std::move(refusal.problem);
  return out;
}

}  // namespace

// Hidden, though Controller is exported: nothing of it is a host's.
class TESSARAN_LOCAL Controller::Impl {
 public:
  // Options that cannot be used do not throw here. The refusal is kept, and the later connect,
  // device and command calls answer with it.
  Impl(ControllerOptions options, std::shared_ptr<ControllerEngine> engine)
      : optionsRefusal_(CheckOptions(options)), engine_(std::move(engine)) {
    // Made in a statement of its own, before the options are moved into the session. As an
    // argument of the same call it might read options that had already been moved from.
    auto factory = controller_internal::MakeLinkFactory(options);
    session_ = std::make_shared<LinkSession>(Access::Core(*engine_).context(), std::move(options),
                                             factory);
  }

  // A controller of a bus keeps its own options for its frames; the link is the bus's.
  Impl(ControllerOptions options, std::shared_ptr<ControllerBus> bus)
      : optionsRefusal_(CheckOptions(options)),
        engine_(bus->engine()),
        session_(Access::Session(*bus)),
        bus_(std::move(bus)),
        own_(std::make_unique<const ControllerOptions>(std::move(options))) {
    // Join stands last so that an ID is taken only when protocol and series already fit. With ID 5
    // in use on the bus, a second controller with ID 5 gets false here.
    const bool fits = own_->protocol == ClsData::ProtcolEia485 &&
                      own_->series != ClsData::PowerSeriesPFBR && Access::Join(*bus_, own_->id);
    // Remembers that the ID was really taken. A controller whose Join failed must not give the ID
    // back later, as that would free it while its holder is still on the bus.
    joined_ = fits;
    // A problem found in the options themselves is reported ahead of BusMismatch, because its text
    // names the option to change.
    if (!optionsRefusal_ && !fits) optionsRefusal_ = {Errc::BusMismatch, {}};
  }

  // With a link of its own the whole session is shut down; on a bus only this controller's
  // commands are ended, since the session belongs to the others too.
  ~Impl() {
    if (bus_) {
      LeaveBus();
      return;
    }
    if (MustNotWait()) {
      // Waiting here would wait for this very thread: the session ends right after.
      session_->Shutdown({});
      return;
    }
    // Shared between this frame and the callback, so the promise still exists while set_value is
    // finishing, even if the wait has already returned here.
    auto finished = std::make_shared<std::promise<void>>();
    auto wait = finished->get_future();
    session_->Shutdown([finished] { finished->set_value(); });
    wait.wait();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // On an engine thread, or in an observer event of a blocking call on the calling thread: a
  // wait here would wait for this very thread.
  [[nodiscard]] bool MustNotWait() const {
    // Both tests concern the thread, not this controller: inside an observer event of one
    // controller's blocking call, a blocking call on another controller is refused as well.
    return Access::Core(*engine_).OnEngineThread() || LinkSession::LendingHere();
  }

  // On a bus the session's options describe the link, so frames built from them would carry the
  // wrong ID. Prepare therefore takes its options from here.
  [[nodiscard]] const ControllerOptions& options() const {
    return bus_ ? *own_ : session_->options();
  }
  [[nodiscard]] bool connected() const { return session_->connected(); }
  [[nodiscard]] const std::shared_ptr<LinkSession>& session() const { return session_; }
  [[nodiscard]] const Refusal& optionsRefusal() const { return optionsRefusal_; }

  // Posts to the session's strand, so even a refusal completes on an engine thread.
  void Later(Completion<Outcome> done, Refusal refusal) {
    asio::post(session_->strand(), [done = std::move(done), refusal = std::move(refusal)] {
      done(Refused<Outcome>(refusal));
    });
  }

  // On a bus this opens the shared session, and with it the line for every controller there.
  void Connect(Completion<Outcome> done) {
    if (optionsRefusal_) return Later(std::move(done), optionsRefusal_);
    session_->Connect(std::move(done));
  }
  // The options are not checked, so a controller with refused options can still be disconnected.
  void Disconnect(Completion<Outcome> done) {
    if (bus_) {  // the line stays open for the others on the bus
      // Posted instead of calling `done` directly, so that this answer too arrives on an engine
      // thread and not inside the caller's own call.
      return asio::post(session_->strand(), [done = std::move(done)] {
        Outcome out;
        out.accepted = true;
        done(std::move(out));
      });
    }
    session_->Disconnect(std::move(done));
  }

  // Runs `request`; `decode` turns the finished outcome into what the caller waits for.
  template <class T, class Decode>
  void Run(const Request& request, Decode decode, Completion<T> done) {
    std::shared_ptr<const PreparedCommand> command;
    if (Refusal refusal = Prepare(request, command)) {
      return Later(
          [done = std::move(done)](Outcome o) {
            // Later deals in plain Outcomes, so the error and its text are repacked into the type
            // this caller waits for, such as Result<int>.
            done(Refused<T>({o.error, std::move(o.problem)}));
          },
          std::move(refusal));
    }
    Submit(command, decode, std::move(done));
  }

  // The blocking form of Run: on the calling thread when the link is idle, else queued and
  // waited for.
  template <class T, class Decode>
  T Call(const Request& request, Decode decode) {
    // Tested before anything is prepared, so on an engine thread WouldDeadlock is the answer even
    // when the options or the request are wrong too.
    if (MustNotWait()) return Refused<T>({Errc::WouldDeadlock, {}});
    std::shared_ptr<const PreparedCommand> command;
    if (Refusal refusal = Prepare(request, command)) return Refused<T>(std::move(refusal));
    // A reference of its own keeps the session alive until the exchange on this thread has ended.
    const std::shared_ptr<LinkSession> session = session_;
    // A controller on a shared bus always queues: its link is the other controllers' too.
    if (!bus_) {
      // An empty result means that the session did not run the command here, and the same prepared
      // command then goes to the queue below. Otherwise the outcome is decoded on this thread
      // without a promise or a wait.
      if (auto out = session->TryRunHere(command)) return decode(*command, std::move(*out));
    }
    // Capturing by reference works because Future runs the lambda before it returns; Submit copies
    // what has to outlive this call.
    return Await<T>([&](Completion<T> done) { Submit(command, decode, std::move(done)); });
  }

  // Fills `command` for the caller and returns an empty Refusal on success. The checks run from
  // general to particular: options, then network values, then the build, which reports a code
  // without text.
  Refusal Prepare(const Request& request, std::shared_ptr<const PreparedCommand>& command) {
    if (optionsRefusal_) return optionsRefusal_;
    if (Refusal refusal = CheckRequest(request)) return refusal;
    return {PreparedCommand::Build(options(), Scoped(request), command, commandMemory_), {}};
  }

  // Hands a prepared command to the session. It must run on the thread that made the call, as it
  // reads that thread's CallScope.
  template <class T, class Decode>
  void Submit(const std::shared_ptr<const PreparedCommand>& command, Decode decode,
              Completion<T> done) {
    PendingCommand pending;
    pending.command = command;
    // The mark by which LeaveBus has the session cancel this controller's commands and no others.
    pending.owner = this;
    if (tCallSettings != nullptr) pending.withdrawn = tCallSettings->withdrawn;
    if constexpr (std::is_same_v<Decode, SameOutcome>) {
      pending.done = std::move(done);  // nothing to decode: no wrapper, and no memory for one
    } else {
      // Holds its own reference to the command, because decoding happens when the outcome arrives,
      // long after the caller's frame may have gone.
      pending.done = [command, decode, done = std::move(done)](Outcome out) {
        done(decode(*command, std::move(out)));
      };
    }
    // A controller on a shared bus always queues: its link is the other controllers' too.
    if (!bus_ && session_->TryWriteHere(pending)) return;
    // Reached on a bus, or when the link could not take the write at once; `pending` is moved only
    // here, so it is still whole.
    session_->Submit(std::move(pending));
  }

  // For connection calls, which have no frame to prepare and so never try the exchange on the
  // calling thread.
  template <class T, class Start>
  T Block(Start start) {
    if (MustNotWait()) return Refused<T>({Errc::WouldDeadlock, {}});
    return Await<T>(start);
  }

  // The result of what `start` starts, or Cancelled when the calling thread's CallScope
  // interrupts the wait.
  template <class T, class Start>
  T Await(Start start) {
    // An empty result means the wait was interrupted. The started work is not stopped by that: its
    // completion still sets the promise later, and nobody reads it.
    std::optional<T> result = controller_internal::AwaitHere(Future<T>(start));
    return result ? std::move(*result) : Refused<T>({Errc::Cancelled, {}});
  }

  // Calls `start` before returning, which is what lets the callers' lambdas capture their
  // arguments by reference. The completion shares the promise, so it can still be fulfilled after
  // the future has been dropped.
  template <class T, class Start>
  std::future<T> Future(Start start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    start(Completion<T>([promise](T value) { promise->set_value(std::move(value)); }));
    return future;
  }

 private:
  // Ends this controller's commands on the bus, waiting for that unless on the engine thread.
  void LeaveBus() {
    if (joined_) Access::Leave(*bus_, own_->id);
    if (Access::Core(*engine_).OnEngineThread()) return session_->Cancel(this, {});
    auto finished = std::make_shared<std::promise<void>>();
    auto wait = finished->get_future();
    // Cancel is given this controller as owner, so the shared session and its line stay open for
    // the rest of the bus.
    session_->Cancel(this, [finished] { finished->set_value(); });
    wait.wait();
  }

  // The order of these members matters. The constructors read the options and the bus for the
  // earlier members and move them into the later ones, so a reordering could read a moved-from
  // object.
  Refusal optionsRefusal_;
  // Declared before the session, so this reference to the engine is released after the one to the
  // session.
  std::shared_ptr<ControllerEngine> engine_;
  std::shared_ptr<LinkSession> session_;
  std::shared_ptr<ControllerBus> bus_;  // empty for a controller with a link of its own
  // A bus controller's own options; any other's are its session's, and a plant of them keeps no
  // second copy.
  std::unique_ptr<const ControllerOptions> own_;
  // True only while an ID taken from the bus has to be given back.
  bool joined_ = false;
  // The prepared command's memory, free again once the session has let go of the last one.
  std::shared_ptr<controller_internal::CommandMemory> commandMemory_ =
      std::make_shared<controller_internal::CommandMemory>();
};

namespace {

// Makes a Result from an Outcome. `read` sees the reply only when the command was accepted, so a
// refusal or timeout is never parsed; value then keeps its default.
template <class T, class Read>
Result<T> Typed(Outcome out, Read read) {
  Result<T> result;
  // Has to come before the move below, which takes the reply away from `out`.
  if (out.accepted) result.value = read(out.reply);
  result.outcome = std::move(out);
  return result;
}

Result<ChannelStatus> AsStatus(const PreparedCommand& /*command*/, Outcome out) {
  return Typed<ChannelStatus>(std::move(out), controller_internal::ParseChannelStatus);
}

Result<OverCurrent> AsOverCurrent(const PreparedCommand& /*command*/, Outcome out) {
  return Typed<OverCurrent>(std::move(out), controller_internal::ParseOverCurrent);
}

// One decode serves four queries: knob, commanded value, version and status word. The command is
// asked to read the reply because it knows which of them it was.
Result<int> AsQueryValue(const PreparedCommand& command, Outcome out) {
  return Typed<int>(std::move(out),
                    [&command](std::string_view reply) { return command.QueryValue(reply); });
}

}  // namespace

// Keeps a copy of the settings and the outer scope's pointer. The inner scope replaces the outer
// one whole: with 200 ms outside and 0 inside, commands use the controller's own timeout, not 200
// ms.
CallScope::CallScope(CallSettings settings)
    : settings_(std::move(settings)), previous_(tCallSettings) {
  tCallSettings = &settings_;
}
// Scopes must end in reverse order and on the thread that made them; otherwise the restored
// pointer could name a scope already gone, or be set on the wrong thread.
CallScope::~CallScope() {
  tCallSettings = previous_;
}
// The pointer is good only as long as that scope lives, so it must not be kept.
const CallSettings* CallScope::Current() noexcept {
  return tCallSettings;
}

Controller::Controller(ControllerOptions options)
    : Controller(std::move(options), ControllerEngine::Shared()) {}

// A null engine falls back to the shared one, as if none had been named.
Controller::Controller(ControllerOptions options, std::shared_ptr<ControllerEngine> engine)
    : impl_(std::make_shared<Impl>(std::move(options),
                                   engine ? std::move(engine) : ControllerEngine::Shared())) {}

// The bus must not be null: Impl takes its engine and session from it at once, with no fallback.
Controller::Controller(ControllerOptions options, std::shared_ptr<ControllerBus> bus)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(bus))) {}

// Releasing impl_ runs ~Impl, which does the cancelling and, where the thread allows it, the
// waiting.
Controller::~Controller() = default;

const ControllerOptions& Controller::options() const noexcept {
  return impl_->options();
}
bool Controller::connected() const noexcept {
  return impl_->connected();
}

void Controller::ConnectAsync(Completion<Outcome> done) {
  impl_->Connect(std::move(done));
}
void Controller::SetDeviceAsync(const std::string& device, Completion<Outcome> done) {
  // Checked here because the relink works on the session alone and does not see this controller's
  // refusal, BusMismatch included.
  if (impl_->optionsRefusal()) return impl_->Later(std::move(done), impl_->optionsRefusal());
  controller_internal::RelinkToDevice(impl_->session(), device, std::move(done));
}
Outcome Controller::SetDevice(const std::string& device) {
  return impl_->Block<Outcome>(
      [&](Completion<Outcome> done) { SetDeviceAsync(device, std::move(done)); });
}
// Passing `done` selects the callback overload, so this does not call itself. The other future
// forms rely on the same overload choice.
std::future<Outcome> Controller::SetDeviceAsync(const std::string& device) {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { SetDeviceAsync(device, std::move(done)); });
}
void Controller::DisconnectAsync(Completion<Outcome> done) {
  impl_->Disconnect(std::move(done));
}

// The request is built and checked on the calling thread; a refusal found there still reaches
// `done` through Later, not as a return value.
void Controller::SetLevelAsync(int channel, int level, Completion<Outcome> done) {
  impl_->Run<Outcome>(Level(channel, level), Same, std::move(done));
}

void Controller::SetLightModeAsync(int channel, ClsData::LightType mode, Completion<Outcome> done) {
  impl_->Run<Outcome>(LightMode(channel, mode), Same, std::move(done));
}

void Controller::SetPowerAsync(int channel, bool on, Completion<Outcome> done) {
  impl_->Run<Outcome>(Power(channel, on), Same, std::move(done));
}

void Controller::SetPowerAllAsync(bool on, Completion<Outcome> done) {
  impl_->Run<Outcome>(PowerAll(on), Same, std::move(done));
}

// AsStatus runs before `done`, so the callback receives the parsed status together with its
// outcome.
void Controller::StatusAsync(int channel, Completion<Result<ChannelStatus>> done) {
  impl_->Run<Result<ChannelStatus>>(Command(ClsData::ModeCheckSettingStatus, channel), AsStatus,
                                    std::move(done));
}

void Controller::CheckOverCurrentAsync(Completion<Result<OverCurrent>> done) {
  impl_->Run<Result<OverCurrent>>(Command(ClsData::ModeCheckOverCurrent), AsOverCurrent,
                                  std::move(done));
}

void Controller::InitAllChannelsAsync(Completion<Outcome> done) {
  impl_->Run<Outcome>(Command(ClsData::ModeInitAllChannel), Same, std::move(done));
}

// The knob, commanded-value, version and status-word queries differ only in their mode, and share
// AsQueryValue.
void Controller::KnobValueAsync(Completion<Result<int>> done) {
  impl_->Run<Result<int>>(Command(ClsData::ModeKnobStatus), AsQueryValue, std::move(done));
}

void Controller::CommandValueAsync(Completion<Result<int>> done) {
  impl_->Run<Result<int>>(Command(ClsData::ModeCommandStatus), AsQueryValue, std::move(done));
}

void Controller::VersionAsync(Completion<Result<int>> done) {
  impl_->Run<Result<int>>(Command(ClsData::ModeVersionCheck), AsQueryValue, std::move(done));
}

void Controller::StatusWordAsync(Completion<Result<int>> done) {
  impl_->Run<Result<int>>(Command(ClsData::ModeStatusCheck), AsQueryValue, std::move(done));
}

void Controller::SetNetworkValueAsync(ClsData::CommunicationSettingType which,
                                      const std::string& value, Completion<Outcome> done) {
  impl_->Run<Outcome>(NetworkValue(which, value), Same, std::move(done));
}

void Controller::SetNetworkAsync(const NetworkSettings& settings, Completion<Outcome> done) {
  impl_->Run<Outcome>(Network(settings), Same, std::move(done));
}

void Controller::ExecuteAsync(const ClsData::CmdSetting& command, Completion<Outcome> done) {
  impl_->Run<Outcome>(Classic(command), Same, std::move(done));
}

// The six single network settings are SetNetworkValue with their setting.
#define TESSARAN_NETWORK_SETTING(Name, Type, which, Text)              \
  Outcome Controller::Name(Type value) {                               \
    return SetNetworkValue(which, Text);                               \
  }                                                                    \
  std::future<Outcome> Controller::Name##Async(Type value) {           \
    return SetNetworkValueAsync(which, Text);                          \
  }                                                                    \
  void Controller::Name##Async(Type value, Completion<Outcome> done) { \
    SetNetworkValueAsync(which, Text, std::move(done));                \
  }
// Each line defines the blocking, future and callback form of one setting. Ports become decimal
// text first, so SetReceivePort(70000) arrives as "70000" and is refused by the same check as text
// from a caller.
TESSARAN_NETWORK_SETTING(SetIpAddress, const std::string&, ClsData::IpAddress, value)
TESSARAN_NETWORK_SETTING(SetSubnetMask, const std::string&, ClsData::SubnetMask, value)
TESSARAN_NETWORK_SETTING(SetDefaultGateway, const std::string&, ClsData::DefaultGatWay, value)
TESSARAN_NETWORK_SETTING(SetReceivePort, int, ClsData::ReceivePort, std::to_string(value))
TESSARAN_NETWORK_SETTING(SetReturnAddress, const std::string&, ClsData::ReturnAddress, value)
TESSARAN_NETWORK_SETTING(SetReturnPort, int, ClsData::ReturnPort, std::to_string(value))
#undef TESSARAN_NETWORK_SETTING

// The future forms of every call and the blocking connection calls: the callback form does the
// work. The blocking commands run through Impl::Call.
Outcome Controller::Connect() {
  // Block refuses on an engine thread before ConnectAsync is called, so no connection attempt is
  // started there.
  return impl_->Block<Outcome>([&](Completion<Outcome> done) { ConnectAsync(std::move(done)); });
}
std::future<Outcome> Controller::ConnectAsync() {
  return impl_->Future<Outcome>([&](Completion<Outcome> done) { ConnectAsync(std::move(done)); });
}

Outcome Controller::Disconnect() {
  return impl_->Block<Outcome>([&](Completion<Outcome> done) { DisconnectAsync(std::move(done)); });
}
std::future<Outcome> Controller::DisconnectAsync() {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { DisconnectAsync(std::move(done)); });
}

// Calls Impl::Call instead of blocking on SetLevelAsync, because only Call can do the whole
// exchange on this thread when the link is idle.
Outcome Controller::SetLevel(int channel, int level) {
  return impl_->Call<Outcome>(Level(channel, level), Same);
}
// The WouldDeadlock check covers Call and Block, not futures: a completion callback may call this,
// but must not wait there for the future.
std::future<Outcome> Controller::SetLevelAsync(int channel, int level) {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { SetLevelAsync(channel, level, std::move(done)); });
}

Outcome Controller::SetLightMode(int channel, ClsData::LightType mode) {
  return impl_->Call<Outcome>(LightMode(channel, mode), Same);
}
std::future<Outcome> Controller::SetLightModeAsync(int channel, ClsData::LightType mode) {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { SetLightModeAsync(channel, mode, std::move(done)); });
}

Outcome Controller::SetPower(int channel, bool on) {
  return impl_->Call<Outcome>(Power(channel, on), Same);
}
std::future<Outcome> Controller::SetPowerAsync(int channel, bool on) {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { SetPowerAsync(channel, on, std::move(done)); });
}

Outcome Controller::SetPowerAll(bool on) {
  return impl_->Call<Outcome>(PowerAll(on), Same);
}
std::future<Outcome> Controller::SetPowerAllAsync(bool on) {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { SetPowerAllAsync(on, std::move(done)); });
}

// The value is filled only when the outcome is accepted, so callers check the outcome first.
Result<ChannelStatus> Controller::Status(int channel) {
  return impl_->Call<Result<ChannelStatus>>(Command(ClsData::ModeCheckSettingStatus, channel),
                                            AsStatus);
}
std::future<Result<ChannelStatus>> Controller::StatusAsync(int channel) {
  return impl_->Future<Result<ChannelStatus>>(
      [&](Completion<Result<ChannelStatus>> done) { StatusAsync(channel, std::move(done)); });
}

Result<OverCurrent> Controller::CheckOverCurrent() {
  return impl_->Call<Result<OverCurrent>>(Command(ClsData::ModeCheckOverCurrent), AsOverCurrent);
}
std::future<Result<OverCurrent>> Controller::CheckOverCurrentAsync() {
  return impl_->Future<Result<OverCurrent>>(
      [&](Completion<Result<OverCurrent>> done) { CheckOverCurrentAsync(std::move(done)); });
}

Outcome Controller::InitAllChannels() {
  return impl_->Call<Outcome>(Command(ClsData::ModeInitAllChannel), Same);
}
std::future<Outcome> Controller::InitAllChannelsAsync() {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { InitAllChannelsAsync(std::move(done)); });
}

Result<int> Controller::KnobValue() {
  return impl_->Call<Result<int>>(Command(ClsData::ModeKnobStatus), AsQueryValue);
}
std::future<Result<int>> Controller::KnobValueAsync() {
  return impl_->Future<Result<int>>(
      [&](Completion<Result<int>> done) { KnobValueAsync(std::move(done)); });
}

Result<int> Controller::CommandValue() {
  return impl_->Call<Result<int>>(Command(ClsData::ModeCommandStatus), AsQueryValue);
}
std::future<Result<int>> Controller::CommandValueAsync() {
  return impl_->Future<Result<int>>(
      [&](Completion<Result<int>> done) { CommandValueAsync(std::move(done)); });
}

Result<int> Controller::Version() {
  return impl_->Call<Result<int>>(Command(ClsData::ModeVersionCheck), AsQueryValue);
}
std::future<Result<int>> Controller::VersionAsync() {
  return impl_->Future<Result<int>>(
      [&](Completion<Result<int>> done) { VersionAsync(std::move(done)); });
}

Result<int> Controller::StatusWord() {
  return impl_->Call<Result<int>>(Command(ClsData::ModeStatusCheck), AsQueryValue);
}
std::future<Result<int>> Controller::StatusWordAsync() {
  return impl_->Future<Result<int>>(
      [&](Completion<Result<int>> done) { StatusWordAsync(std::move(done)); });
}

// The text is checked in Prepare before a frame is built, so a refused address or port leaves the
// controller's settings as they were.
Outcome Controller::SetNetworkValue(ClsData::CommunicationSettingType which,
                                    const std::string& value) {
  return impl_->Call<Outcome>(NetworkValue(which, value), Same);
}
std::future<Outcome> Controller::SetNetworkValueAsync(ClsData::CommunicationSettingType which,
                                                      const std::string& value) {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { SetNetworkValueAsync(which, value, std::move(done)); });
}

Outcome Controller::SetNetwork(const NetworkSettings& settings) {
  return impl_->Call<Outcome>(Network(settings), Same);
}
std::future<Outcome> Controller::SetNetworkAsync(const NetworkSettings& settings) {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { SetNetworkAsync(settings, std::move(done)); });
}

// Channels count from 0 here, unlike in the other calls: front-panel channel 3 is channel 2 in the
// setting.
Outcome Controller::Execute(const ClsData::CmdSetting& command) {
  return impl_->Call<Outcome>(Classic(command), Same);
}
std::future<Outcome> Controller::ExecuteAsync(const ClsData::CmdSetting& command) {
  return impl_->Future<Outcome>(
      [&](Completion<Outcome> done) { ExecuteAsync(command, std::move(done)); });
}
}  // namespace Tessaran
