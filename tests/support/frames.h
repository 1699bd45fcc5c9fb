#pragma once

// Command frames as the encoder builds them, for tests that check what went on the wire.

#include <tessaran/tessaran.h>

#include <string>

namespace tessaran_test {

// The PD3 dimmer frame for `channel` at `level` (every channel's level is set, so the frame
// reads `level` whichever channel it names).
std::string DimmerFrame(int channel, int level,
                        Tessaran::ClsData::ProtcolType protcol = Tessaran::ClsData::ProtcolTcpIp,
                        int id = 0);

}  // namespace tessaran_test
