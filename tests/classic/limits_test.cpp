// The library under scarce resources: no descriptor left, lookups that never end, transports
// replaced while their receives are pending. And the reasons it gives for failures.

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_controller.h"
#include "support/process_resources.h"
#include "support/recorders.h"
#include "tessaran/transport/internal/host_resolver.h"
#include "tessaran/util/internal/address_lookup.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::ClsData;
using Tessaran::ManagementMain;
using tessaran_test::Chunk;
using tessaran_test::FakeController;

// Runs `child` in a forked process and returns its exit status (-1 if it did not exit).
template <class F>
int InChild(F child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// With no descriptor left, Connect fails with the connect box instead of throwing, and the
// session stays usable afterwards. Each exit code names the step that went wrong.
TEST(DescriptorLimit, ConnectFailsWithTheBoxAndTheSessionStaysUsable) {
#if defined(__SANITIZE_ADDRESS__)
  // That build also checks dynamic types (UBSan), and the check opens a pipe of its own the
  // first time it meets a type: with no descriptor left it reports every such call as invalid.
  GTEST_SKIP() << "the type checker of this build needs descriptors itself";
#endif
  FakeController controller;
  const auto port = controller.port();
  const int status = InChild([port] {
    int boxes = 0;
    std::string caption;
    Tessaran::SetMessageBoxHandler(
        [&](const std::string&, const std::string& c, Tessaran::MessageBoxIcon) {
          ++boxes;
          caption = c;
        });
    ManagementMain session;
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) return 10;
    try {
      if (session.Connect("127.0.0.1", port)) return 2;
    } catch (...) {
      return 3;
    }
    if (boxes != 1 || caption != "연결 오류") return 4;
    if (session.SetValue(0, 1)) return 5;
    if (!session.DisConnect()) return 6;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// With no thread left to start, the receive fails with the receive box and the session goes on.
// The child drops to an unprivileged user first: the thread limit does not bind root.
TEST(ThreadLimit, ReceiveStartFailsWithTheBoxWhenNoThreadCanStart) {
  const int status = InChild([] {
    FakeController controller(
        [](const std::string&, std::size_t) { return std::vector<Chunk>{{"@00O4F\r\n"}}; });
    std::vector<std::string> captions;
    Tessaran::SetMessageBoxHandler([&](const std::string&, const std::string& c,
                                       Tessaran::MessageBoxIcon) { captions.push_back(c); });
    Tessaran::SetConsoleWriter([](const std::string&) {});
    ManagementMain session;
    if (!session.Connect("127.0.0.1", controller.port())) return 10;
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 11;
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 12;
    if (session.SetValue(0, 1)) return 77;  // the limit does not bind here
    if (captions != std::vector<std::string>{"수신 오류"}) return 4;
    if (!controller.WaitForLines(1, 2s)) return 5;  // the command itself went out
    if (session.SetValue(0, 2)) return 6;
    if (!session.DisConnect()) return 7;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "the thread limit does not bind in this environment";
  EXPECT_EQ(status, 0);
}

// A transport replaced while its receive is pending is released once that receive has ended.
TEST(Reconnect, ReplacedTransportsAreReleasedWhenTheirReceivesEnd) {
  constexpr int kReconnects = 10;
  std::vector<std::unique_ptr<FakeController>> controllers;
  controllers.reserve(kReconnects);
  for (int i = 0; i < kReconnects; ++i) {
    controllers.push_back(std::make_unique<FakeController>([](const std::string&, std::size_t) {
      return std::vector<Chunk>{{"@00O4F\r\n", 300ms}};
    }));
  }
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput out;
  const auto baseline = tessaran_test::BaselineResources();
  {
    ManagementMain session;
    for (int i = 0; i < kReconnects; ++i) {
      ASSERT_TRUE(session.Connect("127.0.0.1", controllers[i]->port()));
      ASSERT_TRUE(session.SetValue(0, i));
    }
    // Once every reply has come, only the current transport may hold its thread and descriptors
    // (a socket and two events), and this thread its loop timer.
    tessaran_test::Resources now;
    for (int tries = 0; tries < 100; ++tries) {
      now = tessaran_test::CountResources();
      if (now.threads <= baseline.threads + 1 && now.fds <= baseline.fds + 4) break;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_LE(now.threads, baseline.threads + 1) << "receive threads of replaced transports stayed";
    EXPECT_LE(now.fds, baseline.fds + 4) << "descriptors of replaced transports stayed";
  }
  EXPECT_EQ(boxes.Count(), 0U);
}

// Lookups that hang hold a few slots; the next one is refused at once and none is joined.
TEST(NameLookup, OutstandingLookupsAreBounded) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  const auto hang = [&] {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
  };
  std::size_t started = 0;
  while (Tessaran::transport::StartLookup(hang)) ++started;
  EXPECT_EQ(started, Tessaran::transport::kMaxLookups);
  const auto start = tessaran_test::Clock::now();
  const auto refused =
      Tessaran::transport::ResolveTcp("localhost", 1, tessaran_test::Clock::now() + 3s);
  EXPECT_LT(tessaran_test::Since(start), 500ms) << "a full table must fail at once";
  EXPECT_TRUE(refused.endpoints.empty());
  EXPECT_EQ(refused.status.code, EAGAIN);
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  for (int tries = 0; tries < 200 && Tessaran::transport::LookupsRunning() > 0; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(Tessaran::transport::LookupsRunning(), 0U);
  EXPECT_FALSE(Tessaran::transport::ResolveTcp("localhost", 1, tessaran_test::Clock::now() + 3s)
                   .endpoints.empty());
}

// getaddrinfo's own code survives: a text that is no numeric address is EAI_NONAME, not an
// unreachable host. No name service is asked for it.
TEST(FailureReason, LookupKeepsTheResolverCode) {
  const auto found = Tessaran::address::Lookup("not-an-address", nullptr, AI_NUMERICHOST);
  EXPECT_EQ(found.status.domain, Tessaran::platform::Status::Resolver);
  EXPECT_EQ(found.status.code, EAI_NONAME);
  EXPECT_EQ(found.status.Message(), std::string("getaddrinfo: ") + gai_strerror(EAI_NONAME));
}

TEST(FailureReason, FailedOpenWritesWhyToTheDebugOutput) {
  tessaran_test::RecordingMessageBox boxes;
  tessaran_test::RecordingOutput out;
  struct Case {
    std::int32_t port;
    const char* why;
  };
  tessaran_test::RefusingPort refusing;
  const Case cases[] = {{refusing.port(), "Connection refused"}, {70000, "Invalid argument"}};
  for (const Case& c : cases) {
    Tessaran::ClsTcpIpComTh t("127.0.0.1", c.port);
    EXPECT_FALSE(t.Open());
    EXPECT_TRUE(out.WaitForDebug(c.why, 1s)) << c.port;
  }
}

TEST(FailureReason, EveryResultCodeHasItsName) {
  const std::pair<ClsData::ErrorCode, const char*> names[] = {
      {ClsData::NoError, "NoError"},
      {ClsData::InvalidChDimmer, "InvalidChDimmer"},
      {ClsData::InvalidChFlash, "InvalidChFlash"},
      {ClsData::InvalidChCheckStatus, "InvalidChCheckStatus"},
      {ClsData::InvalidRcvLength, "InvalidRcvLength"},
      {ClsData::InvalidRcvCommand, "InvalidRcvCommand"},
      {ClsData::InvalidRcvChecksum, "InvalidRcvChecksum"},
      {ClsData::InvalidRcvOutRange, "InvalidRcvOutRange"},
      {ClsData::Timeout, "Timeout"},
      {ClsData::NoData, "NoData"},
      {ClsData::InvalidSndCommand, "InvalidSndCommand"},
      {static_cast<ClsData::ErrorCode>(11), "unknown"},
      {static_cast<ClsData::ErrorCode>(-1), "unknown"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(Tessaran::ToString(code), name) << code;
}

}  // namespace
