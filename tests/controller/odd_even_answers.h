#pragma once

// A fake controller's answers that show whose reply each command got: a dimmer command with an
// odd level is accepted, one with an even level refused.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <string>

#include "support/frames.h"
#include "support/oracle.h"

namespace tessaran_test {

// The level of a PD3 dimmer frame ("@ccFlll...").
inline int LevelOf(const std::string& frame) {
  return std::stoi(frame.substr(4, 3));
}

// The answer to `frame`; a setting-status query is answered as a PD3 controller would.
inline std::string OddEvenAnswer(const std::string& frame) {
  if (auto status = StatusAnswer(frame)) return *status;
  return LevelOf(frame) % 2 == 1 ? Line("@00O") : Line("@00N03");
}

// Whether `out` is the answer to the command that set `level`.
inline void ExpectOwnAnswer(const Tessaran::Outcome& out, int level) {
  if (level % 2 == 1) {
    EXPECT_TRUE(out) << "level " << level << ": " << out.error.message() << " " << out.reply;
  } else {
    EXPECT_EQ(out.error, Tessaran::Errc::ControllerRefused)
        << "level " << level << ": " << out.reply;
  }
}

}  // namespace tessaran_test
