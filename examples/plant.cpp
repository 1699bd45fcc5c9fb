// A small host on Controller: connects to every controller given, lights channel 1 of all of
// them at once, reads the level back and logs per controller through an observer.
//
//   plant HOST:PORT [HOST:PORT ...]
//
// No message loop and no thread of its own: the library's engine carries every connection.
#include <tessaran/tessaran.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

// Logs the events of one controller, prefixed with its name.
class Log final : public Tessaran::ControllerObserver {
 public:
  explicit Log(std::string name) : name_(std::move(name)) {}
  void OnEvent(const Tessaran::ControllerEvent& e) override {
    using K = Tessaran::ControllerEventKind;
    if (e.kind == K::Retried) std::printf("%s: retry %d\n", name_.c_str(), e.write);
    if (e.kind == K::Discarded) std::printf("%s: discarded a line\n", name_.c_str());
    if (e.kind == K::Reconnecting) {
      std::printf("%s: lost (%s), again in %lld ms\n", name_.c_str(), e.error.message().c_str(),
                  static_cast<long long>(e.delay.count()));
    }
  }

 private:
  std::string name_;
};

bool Parse(const std::string& endpoint, Tessaran::ControllerOptions& o) {
  const auto colon = endpoint.rfind(':');
  if (colon == std::string::npos) return false;
  o.host = endpoint.substr(0, colon);
  const int port = std::atoi(endpoint.c_str() + colon + 1);
  if (port < 1 || port > 65535) return false;
  o.port = port;
  o.observer = std::make_shared<Log>(endpoint);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plant HOST:PORT [HOST:PORT ...]\n");
    return 64;
  }
  std::vector<std::unique_ptr<Tessaran::Controller>> plant;
  for (int i = 1; i < argc; ++i) {
    Tessaran::ControllerOptions o;
    if (!Parse(argv[i], o)) {
      std::fprintf(stderr, "bad endpoint '%s'\n", argv[i]);
      return 64;
    }
    plant.push_back(std::make_unique<Tessaran::Controller>(o));
  }
  int failed = 0;
  for (auto& c : plant) {
    if (const Tessaran::Outcome out = c->Connect(); !out) {
      std::printf("%s: %s\n", c->options().host.c_str(), out.error.message().c_str());
      ++failed;
    }
  }
  // Every controller's command in flight at once; each outcome says what became of it.
  std::vector<std::future<Tessaran::Outcome>> pending;
  for (auto& c : plant) pending.push_back(c->SetLevelAsync(1, 200));
  for (std::size_t i = 0; i < plant.size(); ++i) {
    const Tessaran::Outcome out = pending[i].get();
    const auto status = out ? plant[i]->Status(1) : Tessaran::Result<Tessaran::ChannelStatus>{};
    if (status) {
      std::printf("%s: level %d, %s (%d write(s), %lld us)\n", argv[i + 1], status.value->level,
                  status.value->on ? "on" : "off", out.writes,
                  static_cast<long long>(out.elapsed.count()));
    } else {
      std::printf("%s: %s [%s %s]\n", argv[i + 1], out.error.message().c_str(), out.comment.c_str(),
                  out.decision.c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 2;
}
