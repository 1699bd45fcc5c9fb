// A command on loopback until its reply has been checked, through the session and through the
// transport, each alternating with a plain blocking socket write and read of the same frame to
// the same peer (bench/peer, a process of its own).

#include <tessaran/tessaran.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "support/console.h"
#include "support/figure.h"
#include "support/loopback.h"
#include "support/paired.h"
#include "support/peer.h"

namespace tessaran_bench {
namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
constexpr auto kReplyWait = 5s;

const char* const kSession = "round trip: SetValue until the reply echo";
const char* const kTransport = "round trip: Send, ReceiveStart until the callback has checked it";

// Library and reference talk to the same peer, in a process of its own.
const std::string& ExpectedReply() {
  static const std::string reply = DimmerReply() + "\r\n";
  return reply;
}

const char* const kUnit = "ns per round trip (median)";

// Plain round trips on a connection of their own to the same simulator.
class Plain {
 public:
  Plain() : client_(PeerPort()), frame_(DimmerFrame()) {}
  void operator()() { benchmark::DoNotOptimize(client_.Exchange(frame_)); }
  bool Checked() { return client_.Exchange(frame_) == ExpectedReply(); }

 private:
  BlockingClient client_;
  std::string frame_;
};

// The session's own road; its callback checks the reply right after the echo, on the same
// thread, at the cost the decoder rows show.
void SessionRoundTrip(benchmark::State& state) {
  EchoCounter echoes(ExpectedReply() + "\n");
  Tessaran::ManagementMain session;
  if (!session.Connect("127.0.0.1", PeerPort())) {
    return state.SkipWithError("connect failed");
  }
  Plain plain;
  if (!plain.Checked()) return state.SkipWithError("another reply");
  std::uint64_t expected = 0;
  const auto once = [&] {
    session.SetValue(0, 100);
    return echoes.WaitUntil(++expected, kReplyWait);
  };
  Paired(state, kUnit, once, std::ref(plain));
  session.DisConnect();
}

// The callback does what the session's does, checks the reply against the command, and is
// counted as its very last step.
class CheckingCallback {
 public:
  CheckingCallback() {
    setting_.setChannel(0);
    setting_.setDimmer(100);
    sent_ = {ClsData::ModeDimmer, 0, 100, 0, ClsData::TypeOn};
  }

  Tessaran::ClsAbstractCom::MyThreadCallback Callback() {
    return [this](ClsData::ErrorCode code, const std::string& text) {
      std::string reply = text;
      std::string comment;
      std::string decision;
      if (code == ClsData::NoError) {
        checked_ = setting_.CheckReceiveCommand(reply, comment, sent_, setting_.protcol(),
                                                decision) == ClsData::NoError &&
                   decision == "○";
      }
      {
        std::lock_guard lock(mutex_);
        ++ended_;
      }
      changed_.notify_all();
    };
  }

  bool WaitUntil(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kReplyWait, [&] { return ended_ >= count; }) && checked_;
  }

 private:
  ClsData setting_;
  ClsData::CmdSetting sent_;
  bool checked_ = false;  // written before the count under the lock, read after it
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t ended_ = 0;
};

void TransportRoundTrip(benchmark::State& state) {
  QuietConsole quiet;
  Tessaran::ClsTcpIpComTh transport("127.0.0.1", PeerPort());
  if (!transport.Open()) return state.SkipWithError("connect failed");
  const std::string frame = DimmerFrame();
  CheckingCallback callback;
  Plain plain;
  if (!plain.Checked()) return state.SkipWithError("another reply");
  std::uint64_t expected = 0;
  const auto once = [&] {
    transport.Send(frame);
    return transport.ReceiveStart(callback.Callback()) && callback.WaitUntil(++expected);
  };
  Paired(state, kUnit, once, std::ref(plain));
  transport.Close();
}

[[maybe_unused]] const bool kRegistered = [] {
  PinClient();
  // Real time decides the number of iterations: most of a round trip is spent asleep.
  benchmark::RegisterBenchmark(kSession, SessionRoundTrip)->UseRealTime();
  benchmark::RegisterBenchmark(kTransport, TransportRoundTrip)->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
