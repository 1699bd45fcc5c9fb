#pragma once

// A transport opened to a loopback port, for tests that start from a connected one, and the
// fixture the transport tests share: a dimmer command, its reply with the reply checksum off, and
// the host's message boxes and console recorded.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/fake_controller.h"
#include "support/recorders.h"

namespace tessaran_test {

inline std::unique_ptr<Tessaran::ClsTcpIpComTh> OpenTransport(std::uint16_t port) {
  auto t = std::make_unique<Tessaran::ClsTcpIpComTh>("127.0.0.1", port);
  EXPECT_TRUE(t->Open());
  return t;
}

inline const std::string kCommand = "@00F10077\r\n";
inline const std::string kReply = "@00O1\r\n";

class TransportTest : public testing::Test {
 protected:
  static std::unique_ptr<Tessaran::ClsTcpIpComTh> Connect(std::uint16_t port) {
    return OpenTransport(port);
  }
  static std::unique_ptr<Tessaran::ClsTcpIpComTh> Connect(const FakeController& controller) {
    return Connect(controller.port());
  }

  RecordingMessageBox boxes;
  RecordingOutput out;
};

}  // namespace tessaran_test
