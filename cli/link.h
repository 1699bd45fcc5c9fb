#pragma once

// The one place where the command's options become the options of its Controller: the link
// (host and port, or a serial line), the frame form and the reply timing, or the entry of the
// station file with the timing options over it. Options for other links belong here too, and
// nowhere else.

#include <string>

#include <tessaran/tessaran.h>

#include "options.h"

namespace Tessaran::Cli {

// One controller a command talks to.
struct Target {
  std::string name;              // its name in the station file; empty for the options' own
  ControllerOptions controller;  // link, frame and timing
  Options frame;                 // the command's options, with the entry's frame options
  std::string link;              // as failure lines name it
  bool serial = false;           // a serial line: it is opened, not connected to
  const StationController* entry = nullptr;  // its labels, when from the station file

  int channelCount() const { return frame.series == ClsData::PowerSeriesPFBR ? 1 : 8; }
  // How output lines name it: its name, or its link.
  std::string Who() const { return name.empty() ? link : name; }
};

ControllerOptions ControllerOptionsFor(const Options& options);

// The link as the failure lines name it: "127.0.0.1:40001", or the serial device.
std::string LinkName(const Options& options);

// The controller of the link options.
Target TargetFor(const Options& options);

// A controller of the station file; `options` give the command's own options and timing.
Target TargetFor(const StationController& entry, const Options& options);

}  // namespace Tessaran::Cli
