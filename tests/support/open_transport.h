#pragma once

// A transport opened to a loopback port, for tests that start from a connected one.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <cstdint>
#include <memory>

namespace tessaran_test {

inline std::unique_ptr<Tessaran::ClsTcpIpComTh> OpenTransport(std::uint16_t port) {
  auto t = std::make_unique<Tessaran::ClsTcpIpComTh>("127.0.0.1", port);
  EXPECT_TRUE(t->Open());
  return t;
}

}  // namespace tessaran_test
