#pragma once

// The options of a controller under test, the ways the answer to one command can go, and the
// check that two paths ended a case alike: the calling thread's and the engine's paths must give
// the same outcome for each.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_controller.h"
#include "support/frames.h"
#include "support/oracle.h"

namespace tessaran_test {

// A controller of a fake on `port`: a short reply timeout, no reconnect.
inline Tessaran::ControllerOptions Options(std::uint16_t port,
                                           std::shared_ptr<Tessaran::ControllerObserver> log = {}) {
  using namespace std::chrono_literals;
  Tessaran::ControllerOptions o;
  o.port = port;
  o.replyTimeout = 100ms;
  o.reconnect = false;
  o.observer = std::move(log);
  return o;
}

struct AnswerCase {
  const char* what;
  std::vector<Chunk> answer;
};

inline std::vector<AnswerCase> AnswerCases() {
  using namespace std::chrono_literals;
  return {
      {"accepted", {{Line("@00O")}}},
      {"refused", {{Line("@00N03")}}},
      {"bad checksum", {{"@00OEE\r\n"}}},
      {"answered after one reply timeout", {{Line("@00O"), 150ms}}},
      {"other channel, then the right reply", {{Line("@01O")}, {Line("@00O"), 20ms}}},
      {"silent", {}},
      {"closed", {{"", 0ms, Then::Close}}},
      {"line cut by a close", {{"@00O", 0ms, Then::Close}}},
      {"flood", {{std::string(10000, 'A') + "\r\n"}}},
  };
}

inline void ExpectSameOutcome(const Tessaran::Outcome& here, const Tessaran::Outcome& engine,
                              const char* what) {
  EXPECT_EQ(here.accepted, engine.accepted) << what;
  EXPECT_EQ(here.error, engine.error) << what << ": " << here.error.message();
  EXPECT_EQ(here.writes, engine.writes) << what;
  EXPECT_EQ(here.frame, engine.frame) << what;
  EXPECT_EQ(here.reply, engine.reply) << what;
  EXPECT_EQ(here.comment, engine.comment) << what;
  EXPECT_EQ(here.decision, engine.decision) << what;
  EXPECT_EQ(here.commandComment, engine.commandComment) << what;
}

}  // namespace tessaran_test
