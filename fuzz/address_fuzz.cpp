// ParseAddress on any text: it never throws, a refusal names its problem, and what it reads
// survives a parse, print, parse round trip: the canonical text reads back as the same address
// and prints as itself.

#include <tessaran/tessaran.h>

#include <string>

#include "fuzz/fuzz_support.h"

namespace {

using Tessaran::Address;
using namespace tessaran_fuzz;

bool Same(const Address& a, const Address& b) {
  const auto& x = a.serial;
  const auto& y = b.serial;
  return a.kind == b.kind && a.host == b.host && a.port == b.port && a.id == b.id &&
         x.device == y.device && x.baud == y.baud && x.dataBits == y.dataBits &&
         x.parity == y.parity && x.stopBits == y.stopBits && x.flow == y.flow && x.rs485 == y.rs485;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Tessaran::AddressParse first = Tessaran::ParseAddress(text);
  if (!first) {
    Require(!first.problem.empty(), "a refusal names its problem", text);
    return 0;
  }
  const std::string printed = Tessaran::ToString(*first.address);
  const Tessaran::AddressParse again = Tessaran::ParseAddress(printed);
  Require(static_cast<bool>(again), "the canonical text of an address is an address", printed);
  Require(Same(*first.address, *again.address), "the canonical text reads as the same address",
          text);
  Require(Tessaran::ToString(*again.address) == printed, "the canonical text prints as itself",
          printed);
  return 0;
}
