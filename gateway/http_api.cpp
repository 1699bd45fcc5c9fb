/*
 * Serves the hub over HTTP: JSON routes for reads and writes, a live event stream, and the panel's
 * static files. A request under /api/ passes Guard first, which spends the client's budget and
 * checks the token, and then reaches the handler that Routes registered. Handlers fetch the
 * current hub per request, so a swapped hub is picked up by the next one. A stream instead keeps
 * its hub and a queue, and EndStreams closes that queue to make it finish. Start has to bind
 * before port() means anything, and Stop closes the streams before it waits for the server.
 */
#include "gateway/http_api.h"

#include <httplib.h>

#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "gateway/access.h"
#include "gateway/event_queue.h"

namespace Tessaran::Gateway {
namespace {

constexpr std::chrono::milliseconds kStreamBeat{1000};

void Json(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(Dump(body), "application/json");
}

void Refuse(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_content(ErrorBody(message), "application/json");
}

// Whatever is not a GET or HEAD counts, so an unfamiliar method needs the token too.
bool IsWrite(const httplib::Request& req) {
  return req.method != "GET" && req.method != "HEAD";
}

}  // namespace

class HttpApi::Impl {
 public:
  // gate_ reads the member access_, not the parameter, which has been moved from by then; this
  // needs access_ declared before gate_.
  Impl(std::function<std::shared_ptr<Hub>()> hub, Access access, std::string panelDir, Log log)
      : hub_(std::move(hub)),
        access_(std::move(access)),
        panelDir_(std::move(panelDir)),
        log_(std::move(log)),
        gate_(access_.limits) {}

  void Start();
  void Stop();
  [[nodiscard]] uint16_t port() const { return port_; }
  // Request threads read the token at the same time, hence the lock. Only the token changes; the
  // limits stay those given at construction.
  void SetToken(std::string token) {
    std::lock_guard lock(mutex_);
    access_.token = std::move(token);
  }
  void EndStreams();

 private:
  httplib::Server::HandlerResponse Guard(const httplib::Request& req, httplib::Response& res);
  void Routes();
  void Command(const httplib::Request& req, httplib::Response& res);
  void Read(const httplib::Request& req, httplib::Response& res);
  void Recipe(const httplib::Request& req, httplib::Response& res);
  void Events(const httplib::Request& req, httplib::Response& res);
  bool Authorized(const httplib::Request& req, bool write);

  std::function<std::shared_ptr<Hub>()> hub_;
  Access access_;  // the token guarded by mutex_
  std::string panelDir_;
  Log log_;
  // Streams hold a reference to it and give their place back when destroyed, so it has to outlive
  // them.
  Gate gate_;
  httplib::Server server_;
  std::thread thread_;
  uint16_t port_ = 0;

  // Guards the token, streams_ and stopped_.
  std::mutex mutex_;
  // Weak, so that the list does not keep a finished stream's queue alive.
  std::list<std::weak_ptr<EventQueue>> streams_;
  bool stopped_ = false;
};

// Copies the token under the lock and compares outside it. An empty token matches nothing, so
// without one writes are refused and reads pass only when openReads is set.
bool HttpApi::Impl::Authorized(const httplib::Request& req, bool write) {
  if (!write && access_.openReads) return true;
  std::string token;
  {
    std::lock_guard lock(mutex_);
    token = access_.token;
  }
  if (TokenMatches(req.get_header_value("Authorization"), token)) return true;
  // A browser's event stream cannot carry a header.
  return !write && req.path == "/api/events" && req.has_param("token") &&
         TokenMatches("Bearer " + req.get_param_value("token"), token);
}

httplib::Server::HandlerResponse HttpApi::Impl::Guard(const httplib::Request& req,
                                                      httplib::Response& res) {
  using R = httplib::Server::HandlerResponse;
  if (req.path.rfind("/api/", 0) != 0) return R::Unhandled;
  // Counted before the token is checked, so failed tries at the token use up the budget too.
  if (!gate_.Admit(req.remote_addr)) {
    Refuse(res, 429, "too many requests from this client; slow down");
    return R::Handled;
  }
  if (!Authorized(req, IsWrite(req))) {
    res.set_header("WWW-Authenticate", "Bearer");
    Refuse(res, 401,
           IsWrite(req) ? "a write needs the gateway's token (Authorization: Bearer ...)"
                        : "reads need the gateway's token (Authorization: Bearer ...)");
    return R::Handled;
  }
  return R::Unhandled;
}

void HttpApi::Impl::Routes() {
  server_.Get("/api/station", [this](const httplib::Request&, httplib::Response& res) {
    // One hub for the three parts, so that a reload in between cannot mix two configurations.
    auto hub = hub_();
    Json(res, 200,
         {{"station", hub->config().station},
          {"controllers", hub->Snapshot()},
          {"recipes", hub->Recipes()}});
  });
  server_.Get("/api/controllers", [this](const httplib::Request&, httplib::Response& res) {
    Json(res, 200, hub_()->Snapshot());
  });
  server_.Get(R"(/api/controllers/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res) {
                for (const auto& c : hub_()->Snapshot()) {
                  if (c["name"] == req.matches[1].str()) return Json(res, 200, c);
                }
                Refuse(res, 404, "no controller named '" + req.matches[1].str() + "'");
              });
  server_.Get(R"(/api/controllers/([^/]+)/channels/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res) { Read(req, res); });
  server_.Post(R"(/api/controllers/([^/]+)/channels/([^/]+)/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) { Command(req, res); });
  server_.Get("/api/recipes", [this](const httplib::Request&, httplib::Response& res) {
    Json(res, 200, hub_()->Recipes());
  });
  server_.Post(R"(/api/recipes/([^/]+)/apply)",
               [this](const httplib::Request& req, httplib::Response& res) { Recipe(req, res); });
  server_.Get("/api/events",
              [this](const httplib::Request& req, httplib::Response& res) { Events(req, res); });
}

void HttpApi::Impl::Read(const httplib::Request& req, httplib::Response& res) {
  auto hub = hub_();
  auto resolved = hub->Resolve(req.matches[1].str(), req.matches[2].str(), "status");
  if (auto* no = std::get_if<Rejection>(&resolved)) return Refuse(res, no->status, no->message);
  const Reply reply = hub->Run(std::get<Gateway::Command>(resolved));
  Json(res, HttpStatus(reply.outcome), ReplyJson(reply));
}

void HttpApi::Impl::Command(const httplib::Request& req, httplib::Response& res) {
  auto hub = hub_();
  const std::string action = req.matches[3].str();
  // The route takes any word as the action and Resolve is given "status" by Read, so a POST of it
  // is turned away here.
  if (action == "status") return Refuse(res, 405, "read a channel with GET");
  auto resolved = hub->Resolve(req.matches[1].str(), req.matches[2].str(), action);
  if (auto* no = std::get_if<Rejection>(&resolved)) return Refuse(res, no->status, no->message);
  auto command = std::get<Gateway::Command>(resolved);
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return Refuse(res, 400, R"(the body must be a JSON object such as {"value": 120})");
  }
  // Needed before body["value"]: on a const object, reading a missing key is undefined.
  if (!body.contains("value")) return Refuse(res, 400, R"(the body has no "value")");
  auto value = ParseValue(command.action, body["value"]);
  if (auto* no = std::get_if<Rejection>(&value)) return Refuse(res, no->status, no->message);
  command.value = std::get<int>(value);
  const Reply reply = hub->Run(command);
  Json(res, HttpStatus(reply.outcome), ReplyJson(reply));
}

// One refused command out of three makes the whole answer 502 with accepted false, while the list
// still gives each command's own result. An empty list of replies answers 200.
void HttpApi::Impl::Recipe(const httplib::Request& req, httplib::Response& res) {
  const auto replies = hub_()->ApplyRecipe(req.matches[1].str());
  if (!replies) return Refuse(res, 404, "no recipe named '" + req.matches[1].str() + "'");
  nlohmann::json list = nlohmann::json::array();
  bool all = true;
  for (const auto& r : *replies) {
    list.push_back(ReplyJson(r));
    all = all && r.outcome.accepted;
  }
  Json(res, all ? 200 : 502,
       {{"recipe", req.matches[1].str()}, {"accepted", all}, {"commands", list}});
}

void HttpApi::Impl::Events(const httplib::Request& req, httplib::Response& res) {
  // Taken first; an early return below destroys it and frees the place.
  auto held = gate_.OpenStream(req.remote_addr);
  if (!held) return Refuse(res, 429, "too many open event streams");
  auto hub = hub_();
  auto queue = std::make_shared<EventQueue>();
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock that adds the queue: either Stop finds this queue in the list
    // and closes it, or this sees stopped_ and refuses.
    if (stopped_) return Refuse(res, 503, "the gateway is stopping");
    std::erase_if(streams_, [](const auto& w) { return w.expired(); });
    streams_.push_back(queue);
  }
  queue->Push(Dump({{"kind", "snapshot"}, {"controllers", hub->Snapshot()}}));
  // Shared by the two callbacks below. Members are destroyed in reverse order, so the subscription
  // goes before the queue and the hub.
  struct Stream {
    std::unique_ptr<Gate::Stream> held;
    std::shared_ptr<Hub> hub;
    std::shared_ptr<EventQueue> queue;
    std::unique_ptr<Subscription> subscription;
  };
  auto stream = std::make_shared<Stream>();
  stream->held = std::move(held);
  stream->queue = queue;
  // Captures the queue alone; capturing the stream, which owns the subscription, would make a
  // cycle of owners.
  stream->subscription = hub->Subscribe([queue](const Event& e) { queue->Push(Dump(e.data)); });
  stream->hub = std::move(hub);
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [stream](std::size_t, httplib::DataSink& sink) {
        // Called repeatedly on the stream's worker thread, waiting about one beat at most for
        // lines. Lines still queued when the queue is closed are dropped.
        bool closed = false;
        auto lines = stream->queue->Take(kStreamBeat, closed);
        if (closed) {
          sink.done();
          return false;
        }
        std::string text = lines.empty() ? ":\n\n" : "";  // a beat finds a closed client
        // The blank line ends an event; a newline inside the JSON would split it, and Dump writes
        // none.
        for (const auto& line : lines) text += "data: " + line + "\n\n";
        return sink.write(text.data(), text.size());
      },
      [stream](bool) {
        stream->subscription.reset();
        stream->held.reset();
      });
}

void HttpApi::Impl::EndStreams() {
  std::lock_guard lock(mutex_);
  for (auto& w : streams_) {
    if (auto q = w.lock()) q->Close();
  }
  streams_.clear();
}

void HttpApi::Impl::Start() {
  // An open stream occupies a thread for its whole life, so streams get their own share: by
  // default 64 + 32 = 96, which leaves 64 when 32 streams are open.
  const std::size_t threads = access_.limits.workers + access_.limits.streams;
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };  // NOLINT
  server_.set_payload_max_length(access_.limits.maxBody);
  server_.set_keep_alive_max_count(100000);
  server_.set_tcp_nodelay(true);  // an answer is one small write: never hold it back
  server_.set_read_timeout(std::chrono::seconds(10));
  server_.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return Guard(req, res); });
  // Gives a JSON body to errors the HTTP library raises itself; answers that Refuse or Json
  // already filled in are left alone.
  server_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const std::string why = res.status == 404   ? "no such resource: " + req.path
                            : res.status == 413 ? "the request body is too large"
                            : res.status == 405 ? "method not allowed here"
                                                : "bad request";
    Refuse(res, res.status, why);
  });
  // The path only: query strings may carry the token.
  server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (log_) {
      log_("http " + req.remote_addr + " " + req.method + " " + req.path + " " +
           std::to_string(res.status));
    }
  });
  if (!panelDir_.empty() && !server_.set_mount_point("/", panelDir_)) {
    throw std::runtime_error("no web panel at " + panelDir_);
  }
  Routes();
  // Brings both calls to one form, the port or -1. Binding on the caller's thread lets a failure
  // throw out of Start.
  const int bound = access_.port == 0 ? server_.bind_to_any_port(access_.listen)
                    : server_.bind_to_port(access_.listen, access_.port) ? access_.port
                                                                         : -1;
  if (bound <= 0) {
    throw std::runtime_error("cannot listen on " + access_.listen + " port " +
                             std::to_string(access_.port));
  }
  port_ = static_cast<uint16_t>(bound);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only reaches a server that runs: wait for it (it is bound already, so this is short).
  for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void HttpApi::Impl::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Outside the block above, since EndStreams takes the same mutex and it is not recursive.
  // Streams are closed before stop() so that their workers return promptly and the join can
  // finish.
  EndStreams();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

HttpApi::HttpApi(std::function<std::shared_ptr<Hub>()> hub, Access access, std::string panelDir,
                 Log log)
    : impl_(std::make_unique<Impl>(std::move(hub), std::move(access), std::move(panelDir),
                                   std::move(log))) {}
// Destroying a thread that is still joinable would terminate the program. After an explicit Stop
// this second call returns at once.
HttpApi::~HttpApi() {
  impl_->Stop();
}
void HttpApi::Start() {
  impl_->Start();
}
void HttpApi::Stop() {
  impl_->Stop();
}
uint16_t HttpApi::port() const {
  return impl_->port();
}
void HttpApi::SetToken(std::string token) {
  impl_->SetToken(std::move(token));
}
void HttpApi::EndStreams() {
  impl_->EndStreams();
}

}  // namespace Tessaran::Gateway
