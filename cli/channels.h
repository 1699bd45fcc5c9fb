#pragma once

// Channel lists as -c and the CHANNELS@CONTROLLER form write them: "2", "1,3-5", "all", and the
// labels that the station file gives a controller's channels ("ring", "ring,coax").

#include <string>
#include <vector>

#include <tessaran/tessaran.h>

namespace Tessaran::Cli {

// Checks the numbers and ranges of a list (1 to 8, low before high); labels wait for their
// controller. Throws UsageError.
void CheckChannelList(const std::string& text);

// The channels (from 1) that `text` names on a controller of `count` channels, in the order
// written, each once; `entry` gives the labels, when the controller has some. Throws UsageError.
std::vector<int> ExpandChannels(const std::string& text, int count, const StationController* entry);

}  // namespace Tessaran::Cli
