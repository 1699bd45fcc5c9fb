#pragma once

// Command frames as the encoder builds them, for tests that check what went on the wire.

#include <tessaran/tessaran.h>

#include <optional>
#include <string>

namespace tessaran_test {

// The PD3 dimmer frame for `channel` at `level` (every channel's level is set, so the frame
// reads `level` whichever channel it names).
std::string DimmerFrame(int channel, int level,
                        Tessaran::ClsData::ProtcolType protcol = Tessaran::ClsData::ProtcolTcpIp,
                        int id = 0);

// A PD3 controller's answer to a setting-status query frame ("@ccM..."): level 0, continuous,
// off; nothing for any other frame. For fakes that must answer the query the library sends
// after an unanswered command.
std::optional<std::string> StatusAnswer(const std::string& frame);

}  // namespace tessaran_test
