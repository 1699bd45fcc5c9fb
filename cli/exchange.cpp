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

}  // namespace

Exchange Transact(const Options& options, const Request& request,
                  const std::function<void(const WireEvent&)>& show) {
  auto feed = std::make_shared<EventFeed>();
  ControllerOptions co = ControllerOptionsFor(options);
  co.observer = feed;
  Controller controller(co);
  Exchange ex;
  if (const Outcome connected = controller.Connect(); !connected) {
    ex.failure = ConnectFailure(LinkName(options), !options.line.device.empty(), connected.error);
    ex.outcome = connected;
    return ex;
  }
  Start(controller, request, [feed](Outcome out) { feed->Finish(std::move(out)); });
  ex.outcome = feed->Follow(show);
  Outcome& out = ex.outcome;
  if (out.reply.empty()) {
    const bool open = controller.connected();
    ex.failure = ReplyFailure(out, open);
    ex.timedOut = out.error == Errc::Timeout || (out.error == Errc::ReplyWithoutLineEnd && open);
    return ex;
  }
  ReadQuery(options, request, out);
  if (request.kind == ReplyKind::NetworkSetting) ReadSettings(request, out);
  if (out.comment.empty() && out.error) out.comment = out.error.message();
  out.comment = WithRefusalInEnglish(out.reply, out.comment);
  ex.status = out.accepted ? kAccepted : kRefused;
  return ex;
}

}  // namespace Tessaran::Cli
