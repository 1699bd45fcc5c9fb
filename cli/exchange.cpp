#include "exchange.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "failure.h"
#include "link.h"
#include "simulator/escape.h"

namespace Tessaran::Cli {
namespace {

// Gathers the events worth showing and the outcome on the engine's thread, and hands them to
// the waiting thread, which shows them: the engine's thread must not block on output.
class EventFeed final : public ControllerObserver {
 public:
  void OnEvent(const ControllerEvent& e) override {
    if (e.kind != ControllerEventKind::Written && e.kind != ControllerEventKind::Retried &&
        e.kind != ControllerEventKind::Discarded) {
      return;
    }
    const std::lock_guard lock(mutex_);
    events_.push_back({e.kind, std::string(e.text), e.write, e.discard});
    ready_.notify_one();
  }

  void Finish(Outcome outcome) {
    const std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    ready_.notify_one();
  }

  // Shows every event as it comes until the outcome is in; events come before it.
  Outcome Follow(const std::function<void(const WireEvent&)>& show) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !events_.empty() || outcome_.has_value(); });
      if (events_.empty()) return std::move(*outcome_);
      const WireEvent e = std::move(events_.front());
      events_.pop_front();
      lock.unlock();
      if (show) show(e);
      lock.lock();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WireEvent> events_;
  std::optional<Outcome> outcome_;
};

void Start(Controller& controller, const Request& r, Completion<Outcome> done) {
  if (r.kind != ReplyKind::NetworkSetting) return controller.ExecuteAsync(r.sent, std::move(done));
  if (r.setting != ClsData::IpSubnetGateWay) {
    return controller.SetNetworkValueAsync(r.setting, r.values.at(0), std::move(done));
  }
  NetworkSettings all;
  all.ipAddress = r.values.at(0);
  all.subnetMask = r.values.at(1);
  all.receivePort = std::stoi(r.values.at(2));
  all.defaultGateway = r.values.at(3);
  controller.SetNetworkAsync(all, std::move(done));
}

// The query decoder's reading of an accepted query reply ("100" for a version) says more than
// the reply check's "OK".
void ReadQuery(const Options& options, const Request& r, Outcome& out) {
  if (r.kind != ReplyKind::Query || !out.accepted) return;
  ClsData data;
  ApplyOptions(options, data);
  std::string line = out.reply;
  data.CheckReceiveCommand_settingcheck(line, r.bareQuery, data.protcol());
  out.comment = Simulator::Escape(line);  // the controller's own bytes
}

// The check of the four-line form gives no comment; its reply is the same frame as the reply
// to one setting, so it is read as if it answered the first.
void ReadSettings(const Request& r, Outcome& out) {
  if (r.setting != ClsData::IpSubnetGateWay || !out.comment.empty()) return;
  ClsData data;
  data.setCommunicationSetting(ClsData::IpAddress);
  std::string line = out.reply;
  data.CheckReceiveCommandComSet(line, out.comment);
}

// The failure line of a connect that failed.
Exchange ConnectFailed(const Target& target, const Outcome& connected) {
  Exchange ex;
  ex.failure = ConnectFailure(target.link, target.serial, connected.error);
  ex.outcome = connected;
  return ex;
}

// Makes the outcome readable and gives the command's exit status.
void Finish(const Target& target, const Request& request, bool open, Exchange& ex) {
  Outcome& out = ex.outcome;
  if (out.reply.empty()) {
    ex.failure = ReplyFailure(out, open);
    ex.timedOut = out.error == Errc::Timeout || (out.error == Errc::ReplyWithoutLineEnd && open);
    return;
  }
  ReadQuery(target.frame, request, out);
  if (request.kind == ReplyKind::NetworkSetting) ReadSettings(request, out);
  if (out.comment.empty() && out.error) out.comment = out.error.message();
  out.comment = WithRefusalInEnglish(out.reply, out.comment);
  ex.status = out.accepted ? kAccepted : kRefused;
}

template <class T>
Outcome Keep(Result<T> result, std::optional<T>& value) {
  value = result.value;
  return std::move(result.outcome);
}

Outcome RunNetwork(Controller& c, const Request& r) {
  if (r.setting != ClsData::IpSubnetGateWay) return c.SetNetworkValue(r.setting, r.values.at(0));
  NetworkSettings all;
  all.ipAddress = r.values.at(0);
  all.subnetMask = r.values.at(1);
  all.receivePort = std::stoi(r.values.at(2));
  all.defaultGateway = r.values.at(3);
  return c.SetNetwork(all);
}

// The typed call of the request, so that a query's value is read as a host reads it.
Outcome RunBlocking(Controller& c, const Request& r, Values& values) {
  if (r.kind == ReplyKind::NetworkSetting) return RunNetwork(c, r);
  switch (r.sent.mode) {
    case ClsData::ModeCheckSettingStatus:
      return Keep(c.Status(r.sent.channel + 1), values.status);
    case ClsData::ModeCheckOverCurrent:
      return Keep(c.CheckOverCurrent(), values.overCurrent);
    case ClsData::ModeKnobStatus:
      return Keep(c.KnobValue(), values.number);
    case ClsData::ModeCommandStatus:
      return Keep(c.CommandValue(), values.number);
    case ClsData::ModeVersionCheck:
      return Keep(c.Version(), values.number);
    case ClsData::ModeStatusCheck:
      return Keep(c.StatusWord(), values.number);
    default:
      return c.Execute(r.sent);
  }
}

std::unique_ptr<Controller> MakeController(const Target& target,
                                           const std::shared_ptr<ControllerBus>& bus) {
  if (bus) return std::make_unique<Controller>(target.controller, bus);
  return std::make_unique<Controller>(target.controller);
}

}  // namespace

Exchange Transact(const Target& target, const Request& request,
                  const std::function<void(const WireEvent&)>& show) {
  auto feed = std::make_shared<EventFeed>();
  ControllerOptions co = target.controller;
  co.observer = feed;
  Controller controller(co);
  if (const Outcome connected = controller.Connect(); !connected) {
    return ConnectFailed(target, connected);
  }
  Start(controller, request, [feed](Outcome out) { feed->Finish(std::move(out)); });
  Exchange ex;
  ex.outcome = feed->Follow(show);
  Finish(target, request, controller.connected(), ex);
  return ex;
}

Link::Link(const Target& target, const std::shared_ptr<ControllerBus>& bus)
    : target_(target), controller_(MakeController(target, bus)) {}

Exchange Link::Run(const Request& request) {
  if (connectFailure_) return *connectFailure_;
  if (!connected_) {
    if (const Outcome connected = controller_->Connect(); !connected) {
      connectFailure_ = ConnectFailed(target_, connected);
      return *connectFailure_;
    }
    connected_ = true;
  }
  Exchange ex;
  ex.outcome = RunBlocking(*controller_, request, ex.values);
  Finish(target_, request, controller_->connected(), ex);
  return ex;
}

}  // namespace Tessaran::Cli
