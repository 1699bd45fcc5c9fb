/*
 * Owns one link session on an engine and offers connecting, disconnecting and changing the device
 * as futures or as blocking calls. The async methods hand the session a completion that fulfils
 * the future; the blocking ones wait on that future and refuse with WouldDeadlock on the engine
 * thread. Beside this it keeps a mutex-guarded set of IDs.
 */
#include "tessaran/controller/bus.h"

#include "tessaran/controller/internal/access.h"
#include "tessaran/controller/internal/engine_core.h"
#include "tessaran/controller/internal/link_factory.h"
#include "tessaran/controller/internal/link_session.h"
#include "tessaran/controller/internal/relink.h"

namespace Tessaran {

using controller_internal::Access;
using controller_internal::LinkSession;

namespace {

Outcome Refused(Errc code, std::string problem = {}) {
  Outcome out;
  out.error = code;
  out.problem = std::move(problem);
  return out;
}

// Runs start before returning. The shared promise outlives this call until the completion has run,
// which must happen once: a second set_value would throw.
template <class Start>
std::future<Outcome> Future(Start start) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  start([promise](Outcome out) { promise->set_value(std::move(out)); });
  return future;
}

}  // namespace

ControllerBus::ControllerBus(ControllerOptions link, std::shared_ptr<ControllerEngine> engine)
    : engine_(engine ? std::move(engine) : ControllerEngine::Shared()) {
  // The factory must be made first, because link is moved into the session next.
  auto factory = controller_internal::MakeLinkFactory(link);
  session_ =
      std::make_shared<LinkSession>(Access::Core(*engine_).context(), std::move(link), factory);
}

// Waits until the session reports its shutdown, except on the engine thread, where it only starts
// the shutdown and returns.
ControllerBus::~ControllerBus() {
  if (Access::Core(*engine_).OnEngineThread()) {
    session_->Shutdown({});
    return;
  }
  auto finished = std::make_shared<std::promise<void>>();
  auto wait = finished->get_future();
  session_->Shutdown([finished] { finished->set_value(); });
  wait.wait();
}

const ControllerOptions& ControllerBus::options() const noexcept {
  return session_->options();
}
bool ControllerBus::connected() const noexcept {
  return session_->connected();
}

std::future<Outcome> ControllerBus::ConnectAsync() {
  return Future([this](Completion<Outcome> done) {
    // Bad options complete the future at once, without touching the session.
    if (std::string problem = OptionsProblem(session_->options()); !problem.empty()) {
      return done(Refused(Errc::InvalidOptions, std::move(problem)));
    }
    session_->Connect(std::move(done));
  });
}

std::future<Outcome> ControllerBus::DisconnectAsync() {
  return Future([this](Completion<Outcome> done) { session_->Disconnect(std::move(done)); });
}

std::future<Outcome> ControllerBus::SetDeviceAsync(const std::string& device) {
  // Capturing device by reference works because Future calls this lambda before SetDeviceAsync
  // returns.
  return Future([this, &device](Completion<Outcome> done) {
    controller_internal::RelinkToDevice(session_, device, std::move(done));
  });
}

Outcome ControllerBus::SetDevice(const std::string& device) {
  if (Access::Core(*engine_).OnEngineThread()) return Refused(Errc::WouldDeadlock);
  return SetDeviceAsync(device).get();
}

Outcome ControllerBus::Connect() {
  if (Access::Core(*engine_).OnEngineThread()) return Refused(Errc::WouldDeadlock);
  return ConnectAsync().get();
}

Outcome ControllerBus::Disconnect() {
  if (Access::Core(*engine_).OnEngineThread()) return Refused(Errc::WouldDeadlock);
  return DisconnectAsync().get();
}

// Returns false if the ID is already in the set: a second Join(5) fails until Leave(5).
bool ControllerBus::Join(int id) {
  const std::lock_guard lock(idsMutex_);
  return ids_.insert(id).second;
}

void ControllerBus::Leave(int id) {
  const std::lock_guard lock(idsMutex_);
  ids_.erase(id);
}

}  // namespace Tessaran
