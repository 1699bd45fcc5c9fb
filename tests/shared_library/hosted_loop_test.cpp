// A host's io_context driving the installed shared library. The library then holds a copy of
// Asio apart from the host's, and the state by which Asio knows which thread runs a loop is
// the host's alone: what the library decides from it must still hold.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <tessaran/controller/io_context.h>
#include <tessaran/tessaran.h>
#include <asio/post.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "simulator/server.h"

namespace {

using namespace std::chrono_literals;
using Tessaran::Controller;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Outcome;

Tessaran::Simulator::Options SimulatorOptions() {
  Tessaran::Simulator::Options o;
  o.port = 0;
  return o;
}

class HostedLoop : public ::testing::Test {
 protected:
  HostedLoop() : server_(SimulatorOptions()) {
    options_.host = "127.0.0.1";
    options_.port = server_.port();
  }
  ~HostedLoop() override {
    guard_.reset();
    runner_.join();
  }

  Tessaran::Simulator::Server server_;
  ControllerOptions options_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  std::thread runner_{[this] { io_.run(); }};
};

// A blocking call on the loop's own thread would freeze the loop until its reply timeout and
// then report a reply the loop itself kept from being read.
TEST_F(HostedLoop, BlockingCallOnTheLoopsThreadIsRefusedAtOnce) {
  Controller controller(options_, Tessaran::MakeControllerEngine(io_));
  ASSERT_TRUE(controller.Connect());
  std::promise<Outcome> inHandler;
  std::promise<Outcome> inCompletion;
  asio::post(io_, [&] { inHandler.set_value(controller.SetLevel(1, 5)); });
  controller.SetLevelAsync(
      2, 6, [&](const Outcome&) { inCompletion.set_value(controller.SetLevel(3, 7)); });
  for (auto* refused : {&inHandler, &inCompletion}) {
    auto answer = refused->get_future();
    ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(answer.get().error, Errc::WouldDeadlock);
  }
  EXPECT_TRUE(controller.SetLevel(4, 8));  // off the loop's thread it waits as ever
  EXPECT_EQ(server_.state().channels[3].level, 8);
  EXPECT_EQ(server_.state().channels[0].level, 0);
}

// Destruction waits for the engine unless it runs on the engine's thread, where that wait would
// never end.
TEST_F(HostedLoop, ControllerDestroyedOnTheLoopsThreadDoesNotWaitForItself) {
  auto engine = Tessaran::MakeControllerEngine(io_);
  auto inHandler = std::make_unique<Controller>(options_, engine);
  auto inCompletion = std::make_unique<Controller>(options_, engine);
  ASSERT_TRUE(inHandler->Connect());
  ASSERT_TRUE(inCompletion->Connect());
  std::promise<void> gone;
  asio::post(io_, [&] { inHandler.reset(); });
  inCompletion->SetLevelAsync(1, 5, [&](const Outcome&) {
    inCompletion.reset();
    gone.set_value();
  });
  ASSERT_EQ(gone.get_future().wait_for(2s), std::future_status::ready);
  std::promise<void> drained;
  asio::post(io_, [&] { drained.set_value(); });
  EXPECT_EQ(drained.get_future().wait_for(2s), std::future_status::ready)
      << "the loop's thread still waits in a destructor";
  EXPECT_EQ(inHandler, nullptr);
}

// Hosts built against an earlier header call a one-argument form, which the header now covers
// with a default argument: the library still exports it, as the loader looks it up.
TEST_F(HostedLoop, TheFormHostsBuiltEarlierCallStillGivesAWorkingEngine) {
  using Earlier = std::shared_ptr<Tessaran::ControllerEngine> (*)(asio::io_context&);
  void* symbol = ::dlsym(RTLD_DEFAULT, "_ZN8Tessaran20MakeControllerEngineERN4asio10io_contextE");
  ASSERT_NE(symbol, nullptr) << "libtessaran no longer exports MakeControllerEngine(io_context&)";
  auto engine = reinterpret_cast<Earlier>(symbol)(io_);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->threads(), 0);
  Controller controller(options_, engine);
  ASSERT_TRUE(controller.Connect());
  EXPECT_TRUE(controller.SetLevel(5, 42));
  EXPECT_EQ(server_.state().channels[4].level, 42);
}

}  // namespace
