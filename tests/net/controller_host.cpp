/*
 * Runs commands through a blocking Controller and maps each Outcome to a Result, while Watch
 * follows the controller's events on the side. Watch keeps one open-or-lost state under a mutex
 * and wakes its waiters at each event; recovery, link loss and reconnection times are all answered
 * from it. The time bounds are computed from the controller's own options. A failure counts as a
 * loss only after a Connected event, so failed first attempts do not show up as losses.
 */
#include "net/controller_host.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace tessaran_net {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Tessaran::ControllerEventKind;
using Tessaran::Errc;

namespace {

// Short keepalive times, so that an idle half-open link is found within seconds.
constexpr auto kKeepaliveIdle = 1s;
constexpr auto kKeepaliveInterval = 1s;
// With 1 s of idling and three probes 1 s apart, the probing part of DeadPeerBound is 1 + 3 * 1 =
// 4 s.
constexpr int kKeepaliveProbes = 3;
constexpr auto kRecoverWait = 20s;

std::string WithoutLineEnd(std::string text) {
  if (text.ends_with("\r\n")) text.resize(text.size() - 2);
  return text;
}

// The order of the tests matters: acceptance wins, then the errors that name a timeout or a lost
// connection. What remains is told apart by the reply: some text means the command was refused,
// none means it failed.
End EndOf(const Tessaran::Outcome& o) {
  if (o.accepted) return End::Accepted;
  if (o.error == Errc::Timeout) return End::Timeout;
  // A reply cut off before its line end counts as Closed, so it has to be caught here, before its
  // text could make it Refused.
  if (o.error == Errc::ClosedByController || o.error == Errc::StoppedAnswering ||
      o.error == Errc::ReplyWithoutLineEnd) {
    return End::Closed;
  }
  return o.reply.empty() ? End::Failed : End::Refused;
}

}  // namespace

// Losses and reconnections as the observer reports them; a loss is the first failure after
// the connection was open, its end the next Connected.
class ControllerHost::Watch : public Tessaran::ControllerObserver {
 public:
  void OnEvent(const Tessaran::ControllerEvent& event) override {
    const auto now = Clock::now();
    {
      const std::lock_guard lock(mutex_);
      if (event.kind == ControllerEventKind::Connected) {
        // The first Connected finds no loss to end, so opening the connection adds no reconnection
        // time.
        if (lostAt_) {
          reconnectMs_.push_back(std::chrono::duration<double, std::milli>(now - *lostAt_).count());
        }
        lostAt_.reset();
        open_ = true;
      } else if ((event.kind == ControllerEventKind::Failed ||
                  event.kind == ControllerEventKind::Reconnecting) &&
                 open_) {
        // Clearing open_ makes one loss count once: a Failed followed by several Reconnecting
        // events adds 1 to losses_, and lostAt_ keeps the time of the first.
        open_ = false;
        lostAt_ = now;
        ++losses_;
      }
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
  }

  // Waits until the connection is open again, when it was lost.
  void WaitOpen(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns at once when the connection is already open. Running out of time is not reported, so
    // a caller learns of it only from its next command.
    changed_.wait_for(lock, timeout, [this] { return open_; });
  }

  std::optional<std::chrono::milliseconds> WaitLoss(std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    std::unique_lock lock(mutex_);
    // Only a loss after this point ends the wait; earlier ones are already in the count.
    const int before = losses_;
    if (!changed_.wait_for(lock, timeout, [&] { return losses_ > before; })) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*lostAt_ - start);
  }

  std::vector<double> ReconnectMs() const {
    const std::lock_guard lock(mutex_);
    return reconnectMs_;
  }
  int Losses() const {
    const std::lock_guard lock(mutex_);
    return losses_;
  }

 private:
  // Guards all the fields below, which OnEvent writes and the other methods read.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  // Set from a loss until the next Connected, and empty otherwise.
  std::optional<Clock::time_point> lostAt_;
  int losses_ = 0;
  std::vector<double> reconnectMs_;
};

// Sets only the address, reconnection and keepalive. Reply timeout, writes per command and the
// longest reconnect delay keep the library's defaults, which the bounds below read back.
Tessaran::ControllerOptions ControllerHost::Options(std::string address, uint16_t port) {
  Tessaran::ControllerOptions o;
  o.host = std::move(address);
  o.port = port;
  o.reconnect = true;
  o.keepalive.enabled = true;
  o.keepalive.idle = kKeepaliveIdle;
  o.keepalive.interval = kKeepaliveInterval;
  o.keepalive.probes = kKeepaliveProbes;
  return o;
}

ControllerHost::ControllerHost(std::string address, uint16_t port)
    : watch_(std::make_shared<Watch>()) {
  Tessaran::ControllerOptions o = Options(std::move(address), port);
  // The observer has to be in the options before the controller is built from them, so that Watch
  // sees the first Connected too.
  o.observer = watch_;
  controller_ = std::make_unique<Tessaran::Controller>(
      std::move(o), std::make_shared<Tessaran::ControllerEngine>(1));
}

// Members are destroyed in reverse order of declaration, so the controller goes before this
// object's hold on Watch.
ControllerHost::~ControllerHost() = default;

bool ControllerHost::Connect() {
  return controller_->Connect().accepted;
}

void ControllerHost::Close() {
  // Off the engine's threads a Disconnect is always accepted.
  [[maybe_unused]] const Tessaran::Outcome closed = controller_->Disconnect();
}

Result FromOutcome(const Tessaran::Outcome& outcome) {
  Result r;
  r.end = EndOf(outcome);
  r.frame = WithoutLineEnd(outcome.frame);
  r.reply = WithoutLineEnd(outcome.reply);
  r.writes = outcome.writes;
  r.elapsed = outcome.elapsed;
  return r;
}

Result ControllerHost::Run(const Command& command) {
  if (command.kind == Command::Kind::SetLevel) {
    return FromOutcome(controller_->SetLevel(command.channel, command.level));
  }
  // Only the channel is passed on; the level of a Status command plays no part here.
  return FromOutcome(controller_->Status(command.channel).outcome);
}

void ControllerHost::Recover() {
  // The controller reconnects by itself, so this only waits, for 20 s at most.
  watch_->WaitOpen(kRecoverWait);
}

std::vector<double> ControllerHost::ReconnectMs() const {
  return watch_->ReconnectMs();
}

std::optional<std::chrono::milliseconds> ControllerHost::WaitForLinkLoss(
    std::chrono::milliseconds timeout) {
  return watch_->WaitLoss(timeout);
}

int ControllerHost::LinkLosses() const {
  return watch_->Losses();
}

std::chrono::milliseconds ControllerHost::LongestReconnectWait() const {
  return controller_->options().reconnectDelayMax;
}

// As the keepalive options promise it: every probe of an idle link unanswered, or one command's
// reply timeouts when those are longer.
std::optional<std::chrono::milliseconds> ControllerHost::DeadPeerBound() const {
  const auto& o = controller_->options();
  const std::chrono::milliseconds probing =
      o.keepalive.idle + o.keepalive.interval * o.keepalive.probes;
  return std::max(probing, CommandTimeouts(o));
}

std::chrono::milliseconds ControllerHost::Bound() const {
  return CommandBound(controller_->options());
}

std::chrono::milliseconds ControllerHost::CommandTimeouts(const Tessaran::ControllerOptions& o) {
  // For example, a reply timeout of 500 ms with 2 writes gives 1000 ms here and 2000 ms in
  // CommandBound.
  return o.replyTimeout * o.writesPerCommand;
}

// After a missing reply the next command may first wait out a resynchronising query's writes.
std::chrono::milliseconds ControllerHost::CommandBound(const Tessaran::ControllerOptions& o) {
  return 2 * CommandTimeouts(o);
}

}  // namespace tessaran_net
