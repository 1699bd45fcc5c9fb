#pragma once

namespace Tessaran::Cli {

// The demo's serial part: a simulated EIA-485 bus of three controllers on a pseudo-terminal,
// driven through one ControllerBus, a Controller per ID, all commands in flight at once.
int BusPart();

}  // namespace Tessaran::Cli
