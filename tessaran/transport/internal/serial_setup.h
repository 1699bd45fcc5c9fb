#pragma once

// Puts an open terminal descriptor in the state a controller line needs: exclusive, raw, the
// given speed and framing, and, when asked, the driver's RS-485 mode. OpenLine is the one opener
// of both stacks: the classic serial transport keeps its descriptor, the Controller engine's
// serial link hands it to its port. Windows opens its COM ports in serial_setup_windows.h.

#ifndef _WIN32
#include <termios.h>
#endif

#include <string>

#include "tessaran/transport/internal/unique_fd.h"
#include "tessaran/transport/serial_line.h"
#include "tessaran/util/internal/status.h"

namespace Tessaran::transport {

using SerialStatus = platform::Status;

#ifndef _WIN32

// Raw mode with the line's speed and framing, written into `t`; false for settings no line
// takes (a rate that IsSupportedBaud refuses, data or stop bits out of range).
bool ApplyLineSettings(termios& t, const SerialLineOptions& line);

// Exclusive (TIOCEXCL), then raw mode with the line's settings, then RS-485 if asked. Nothing
// is left flushed: input waiting from before is dropped, so a reply owed to an earlier owner of
// the line cannot answer our first command.
SerialStatus SetUpLine(int fd, const SerialLineOptions& line);

// Opens the device without becoming its controlling terminal and sets it up; the descriptor is
// non-blocking. On failure returns no descriptor and says why in `status`.
UniqueFd OpenLine(const SerialLineOptions& line, SerialStatus& status);
#endif

}  // namespace Tessaran::transport
