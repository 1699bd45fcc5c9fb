#include "help.h"

#include <map>

namespace Tessaran::Cli {
namespace {

constexpr char kCommon[] = R"(
Connection and frame options:
  --host HOST        controller address or name (default 127.0.0.1)
  --port PORT        controller port, 1-65535 (default 40001)
  --channel 1-8|all  channel (default 1)
  --series pd3|psb3|pscc|pfbr   controller series (default pd3)
  --eia485           frames carry the EIA-485 ID field
  --id N             controller ID for --eia485, 0-99 (default 0)
  --no-checksum      frames without checksum
  --unit 8|10        PFBR dimmer resolution in bits (default 10)
  --quiet            print only the decision and the comment
  --serial PATH      the controller is on this serial line (e.g. /dev/ttyUSB0), not TCP
  --baud N           the serial line's rate (default 9600; 8 data bits, no parity, 1 stop bit)
  --to ADDRESS       the link as one address, in place of the options above:
                     tcp://HOST:PORT, serial:/dev/ttyUSB0?baud=9600&parity=none,
                     with #ID for an EIA-485 controller (tcp://127.0.0.1:4001#5)

Exit status: 0 accepted, 1 refused or malformed reply, 2 no connection or no reply,
64 usage error.
)";

const std::map<std::string, std::string>& Texts() {
  static const std::map<std::string, std::string> kTexts = {
      {"", R"(usage: tessaran COMMAND [OPTIONS] [ARGUMENTS]

Commands that talk to a controller:
  set LEVEL              set the dimmer level of --channel
  light MODE             set the light mode (0 continuous, 1-10 timed) of --channel
  power on|off           switch --channel (or all) on or off
  status                 ask for the settings of --channel
  overcurrent            ask for the over-current state
  init                   initialise all channels
  query knob|command|version|status   PFBR queries (--series pfbr)
  netset SETTING VALUE...             change the controller's network settings

Offline:
  encode COMMAND [ARGUMENTS]   print the frame and comment of a command
  analyze FRAME                read a command frame back into its setting
  simulate                     run a controller simulator
  demo                         run a simulator and drive it, to see everything work

Run 'tessaran COMMAND --help' for the help of one command.
)"},
      {"set",
       "usage: tessaran set LEVEL [OPTIONS]\n\nSets the dimmer level (0-9999 is sent; "
       "the controller refuses what it cannot take).\n"},
      {"light",
       "usage: tessaran light MODE [OPTIONS]\n\nSets the light mode: 0 continuous, "
       "1 40us, 2 80us, 3 120us, 4 200us, 5 600us, 6 1ms, 7 4ms, 8 10ms, 9 20ms, 10 "
       "40ms.\n"},
      {"power",
       "usage: tessaran power on|off [OPTIONS]\n\nSwitches a channel, or all with "
       "--channel all, on or off.\n"},
      {"status",
       "usage: tessaran status [OPTIONS]\n\nAsks for the level, light mode and "
       "on/off state of one channel.\n"},
      {"overcurrent",
       "usage: tessaran overcurrent [OPTIONS]\n\nAsks for the over-current "
       "state.\n"},
      {"init", "usage: tessaran init [OPTIONS]\n\nInitialises all channels.\n"},
      {"query",
       "usage: tessaran query knob|command|version|status --series pfbr [OPTIONS]\n\n"
       "Asks a PFBR controller for its knob value, commanded value, version or "
       "status.\n"},
      {"netset", R"(usage: tessaran netset SETTING VALUE... [OPTIONS]

Settings:
  ip ADDRESS           the controller's IP address
  mask ADDRESS         its subnet mask
  gateway ADDRESS      its default gateway
  port PORT            the port it receives commands on
  return-ip ADDRESS    the address it sends replies to
  return-port PORT     the port it sends replies to
  all IP MASK PORT GATEWAY   address, mask, receive port and gateway at once
)"},
      {"encode",
       "usage: tessaran encode COMMAND [ARGUMENTS] [OPTIONS]\n\nPrints the frame "
       "and comment that COMMAND would send, without connecting.\n"},
      {"analyze",
       "usage: tessaran analyze FRAME [--series S] [--eia485]\n\nReads a command "
       "frame back into the setting it expresses and prints its comment.\n"},
      {"simulate",
       R"(usage: tessaran simulate [--host ADDRESS] [--port PORT] [--series S] [--eia485 --id N]
                         [--no-checksum] [--unit 8|10] [fault options]

Runs a controller simulator until interrupted. --port 0 picks a free port.

  --pty              serve on a pseudo-terminal instead of TCP; the first line printed is its
                     device path, to open as a serial line
  --ids 1,2,5        answer as several controllers on one EIA-485 bus, silent for other IDs
)"},
      {"demo",
       "usage: tessaran demo\n\nStarts a simulator on a free loopback port and drives "
       "it through a session and through every command.\n"},
  };
  return kTexts;
}

}  // namespace

std::string HelpText(const std::string& command) {
  const auto it = Texts().find(command);
  if (it == Texts().end()) return {};
  const bool talks =
      !command.empty() && command != "analyze" && command != "simulate" && command != "demo";
  return it->second + (talks || command.empty() ? kCommon : "");
}

}  // namespace Tessaran::Cli
