/*
 * Holds the help as plain text and hands it out by command name. One map, built on first use,
 * pairs each name with its usage text and the empty name with the general page. HelpText looks a
 * name up there and, except for three commands, puts the shared block of options behind the text;
 * CommandNames walks the same map, so an entry added to it gets its help and its place in the name
 * list together. Callers get strings to print themselves, and an unknown name gives an empty one.
 */
#include "help.h"

#include <map>

namespace Tessaran::Cli {
namespace {

// The raw string starts with a line break right after its opening parenthesis, and the texts it is
// joined to end in one, so a blank line parts the two. Backslashes stand for themselves here, so
// \r and \xHH reach the reader as typed. Ranges and defaults are only words: --retries 0-9, for
// example, repeats the bounds that the option table in cli/options.cpp enforces, and a change
// there has to be made here by hand.
constexpr char kCommon[] = R"(
Connection and frame options:
  -H, --host HOST       controller address: IPv4, IPv6 (brackets optional) or localhost,
                        no other name (default 127.0.0.1)
  -p, --port PORT       controller port, 1-65535 (default 40001)
  -c, --channel 1-8|all channel (default 1; PFBR has channel 1 only)
                        a list such as 1,3-5, or a label of the station file: one command
                        per channel, in order, on one connection (power -c all stays the
                        one command for all channels)
  --series pd3|psb3|pscc|pfbr   controller series, any letter case (default pd3)
  --eia485              frames carry the EIA-485 ID field
  --id N                controller ID for --eia485, 0-99 (default 0; not for PFBR)
  --no-checksum         frames without checksum
  --unit 8|10           PFBR dimmer resolution in bits (default 10; PFBR only)
  -q, --quiet           print only the decision and the comment
  --json                one JSON object per outcome (see the manual page for its keys)
  -t, --timeout MS      reply timeout per write, in ms or with s (default 1000)
  --retries N           writes after the first when no reply comes, 0-9 (default 2)
  --connect-timeout MS  how long connecting may take (default 3000)
  --serial PATH         the controller is on this serial line (e.g. /dev/ttyUSB0), not TCP
  --baud N              the serial line's rate (default 9600; 8 data bits, no parity, 1 stop)
  --to ADDRESS          the link as one address, in place of --host, --port and --serial:
                        tcp://HOST:PORT, serial:/dev/ttyUSB0?baud=9600&parity=none,
                        with #ID for an EIA-485 controller (tcp://127.0.0.1:4001#5)
  --                    end of options: what follows are arguments

Named controllers (from the station file):
  CHANNELS@NAME         an argument naming a controller and its channels: ring@line3,
                        1,2@line3, all@line3, @line3 (the channels of -c, or 1)
  -C, --controller NAME[,NAME]   the controllers to talk to
  -A, --all-controllers every controller of the station, all at once
  --station FILE        the station file (else $TESSARAN_STATION, ./tessaran.toml,
                        then $XDG_CONFIG_HOME/tessaran/station.toml)
An option that plays no part in the command, series or link is refused.
Bytes from the wire are shown escaped (\r, \n, \\, \xHH). A refusal's comment is followed by
its number and meaning, e.g. (refused N01: unknown command).

Exit status: 0 accepted, 1 refused or malformed reply, 2 no connection or no reply,
64 usage error.
)";

// Gives both public functions the same map. A command is known to HelpText exactly when it has a
// key here. An entry has to end in a line break, since the shared options or the shell prompt
// follow directly.
const std::map<std::string, std::string>& Texts() {
  // A local static is built once, at the first call. std::map keeps its keys sorted, so the order
  // of the entries below affects neither lookups nor CommandNames. A key entered twice would keep
  // only one of its texts, without an error. In the raw strings a closing parenthesis followed at
  // once by a double quote would end the text early; the ordinary strings need \\r where a raw one
  // takes \r.
  static const std::map<std::string, std::string> kTexts = {
      {"", R"(usage: tessaran COMMAND [OPTIONS] [ARGUMENTS]

Commands that talk to a controller (PFBR has set, power, query and netset only):
  set LEVEL              set the dimmer level of --channel
  light MODE             set the light mode (0 continuous, 1-10 timed) of --channel
  power on|off           switch --channel (or all) on or off
  status                 ask for the settings of --channel
  overcurrent            ask for the over-current state
  init                   initialise all channels
  query knob|command|version|status   PFBR queries (--series pfbr)
  netset SETTING VALUE...             change the controller's network settings

Many commands, named controllers:
  run FILE|-             a batch: one command a line, one connection per controller
  recipe NAME            set the levels of a recipe of the station file, all controllers at once
  watch [NAMES]          poll and show every channel of the controllers until Ctrl-C
  station check|list     check the station file (line and column of every problem), list it

Offline:
  encode COMMAND [ARGUMENTS]   print the frame and comment of a command
  analyze FRAME                read a command frame back into its setting
  simulate                     run a controller simulator
  demo                         run a simulator and drive it, to see everything work

Station gateway:
  serve                        share the station's controllers over HTTP, a web panel and MQTT

Run 'tessaran COMMAND --help' for the help of one command, 'tessaran --version' for the
version. With several outcomes, each is one line: "NAME CHANNEL COMMAND: DECISION COMMENT".
)"},
      {"set",
       "usage: tessaran set LEVEL [OPTIONS]\n\nSets the dimmer level: PD3, PSB3 and PSCC "
       "take 0-255; PFBR takes 0-1023, or 0-255 with --unit 8.\n"},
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
      {"run", R"(usage: tessaran run FILE|- [OPTIONS]

Runs a batch: one command a line, in the words of the command line ("set 120 ring@line1",
"status -c all --port 40002"), # starts a comment. The options given to run apply to every
line; a line's own options win. Every line is checked before anything is sent. Each
controller gets one connection for the whole batch, and each command one outcome line. On
a terminal, a progress line shows on standard error once the batch runs longer than a second.

  -k, --keep-going      go on after a failed command (default: stop at the first)

Exit status: the worst outcome (0 all accepted, 1 a refusal, 2 a command without reply).
)"},
      {"recipe", R"(usage: tessaran recipe NAME [--station FILE] [--json] [-k] [timing options]

Sets the levels of a recipe of the station file, every controller at once (one connection
each, its channels in order), and prints one outcome line per channel.

  -k, --keep-going      go on with a controller's channels after one failed
  --json, -t/--timeout, --retries, --connect-timeout as for every command
)"},
      {"watch", R"(usage: tessaran watch [NAMES] [OPTIONS]

Polls the status of every channel and the over-current state of the named controllers (all
of the station file by default, or the one of --host/--port/--to) and shows them as a
table: level, light mode, on/off, over-current and the last error of each channel. On a
terminal the table is drawn in place; otherwise each round is printed as plain lines after a
"# HH:MM:SS" line. Ctrl-C ends it cleanly (exit status 0).

  --interval MS         time between two rounds (default 1000)
  --count N             stop after N rounds
  --json                one JSON object per outcome instead of the table
)"},
      {"station", R"(usage: tessaran station check|list [--station FILE]

check   reads the station file and reports every problem as FILE:LINE:COLUMN: MESSAGE on
        standard error (exit status 1), or how many controllers and recipes it has
list    the controllers with their addresses and channel labels, and the recipes

The file (TOML):

  [controllers.line1]
  address = "tcp://192.168.0.2:40001"    # or "serial:/dev/ttyUSB0?baud=9600#3"
  series = "pd3"                         # pd3, psb3, pscc, pfbr
  checksum = true
  reply_timeout_ms = 1000
  connect_timeout_ms = 3000
  writes = 3
  channels = { ring = 1, coax = 2 }

  [recipes.inspect]
  line1 = { ring = 120, coax = 80 }
)"},
      {"encode",
       "usage: tessaran encode COMMAND [ARGUMENTS] [OPTIONS]\n\nPrints the frame "
       "and comment that COMMAND would send, without connecting.\n"},
      {"analyze",
       "usage: tessaran analyze FRAME [--series S] [--eia485] [--no-checksum]\n\nReads a "
       "command frame back into the setting it expresses and prints its comment. FRAME may "
       "end in CR LF written as \\r\\n, as the command prints it.\n"},
      {"simulate",
       R"(usage: tessaran simulate [--host ADDRESS] [--port PORT] [--series S] [--eia485 --id N]
                         [--no-checksum] [--unit 8|10] [--quiet] [--pty [--link PATH]]
                         [--ids LIST]
                         [fault options]

Runs a controller simulator until interrupted. --port 0 picks a free port; --quiet leaves out
the log of connections, commands and replies.

Fault options:
  --delay MS           hold every reply back MS milliseconds
  --drop-every N       no reply to every Nth command, counted across all connections, so a
                       host that connects for each command meets it too
  --split N            write each reply in N pieces
  --split-pause MS     pause MS milliseconds between two pieces
  --close-after N      close a connection when its Nth command arrives, unanswered
  --garbage before|instead   bytes without a line end before each reply, or instead of it

Connections:
  --idle-timeout S     close a connection that has sent no command for S seconds and is owed
                       nothing (default 30; 0 never); when all 64 places are taken, the
                       longest-idle connection makes room for a new one, unless it sent a
                       command within the last 5 seconds

Serial lines and buses:
  --pty                serve on a pseudo-terminal instead of TCP; the first line printed is
                       its device path, to open as a serial line; every fault applies, and
                       --close-after hangs the line up and moves it to a new device
  --link PATH          with --pty: a symbolic link kept pointing at the device, removed at
                       the end, so a host keeps one path across hang-ups and restarts
  --ids 1,2,5          answer as several controllers on one EIA-485 bus, silent for other IDs
)"},
      {"demo",
       "usage: tessaran demo\n\nStarts a simulator on a free loopback port and drives "
       "it through a session and through every command.\n"},
  };
  // The reference and iterators into the map stay valid until the program ends, because nothing
  // changes it once built. Returning a copy would break HelpText, which compares iterators from
  // separate calls.
  return kTexts;
}

}  // namespace

// Builds the page for one name as a new string. No known name gives an empty page, so a caller can
// take text.empty() as "unknown command", as Run in cli/main.cpp does.
std::string HelpText(const std::string& command) {
  // The match is exact and case matters: "set" is found, "Set" is not, nor is a shortened "stat".
  const auto it = Texts().find(command);
  // An unknown name must leave before it->second is read, as dereferencing the end iterator is
  // undefined. Each call to Texts() returns the same object, which makes the comparison with end()
  // valid.
  if (it == Texts().end()) return {};
  // True for each named command outside the three listed, encode included although it only prints
  // a frame. The choice works by exclusion: a new entry in the map gets the shared options until
  // it is named here. analyze and simulate list their options in their own texts, and demo takes
  // none beyond --help and --version.
  const bool talks =
      !command.empty() && command != "analyze" && command != "simulate" && command != "demo";
  // The parentheses matter, as + binds tighter than ?: and would otherwise become part of the
  // condition. "status" gives its own text and kCommon; "demo" gives its own text alone; "" leaves
  // talks false and gets kCommon through command.empty().
  return it->second + (talks || command.empty() ? kCommon : "");
}

}  // namespace Tessaran::Cli

namespace Tessaran::Cli {

// Reads the names from the help map rather than from a list of its own, so each name returned here
// has a page in HelpText. A command dispatched without a help entry, such as complete, does not
// show up.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  // The keys come in sorted order, analyze first and watch last, whatever the order of the
  // entries.
  for (const auto& [name, text] : Texts()) {
    // The general page is stored under "", which is no word to complete to, so it is left out.
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace Tessaran::Cli
