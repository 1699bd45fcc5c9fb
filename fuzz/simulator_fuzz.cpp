// The simulator's frame parser on any byte stream: Conversation::Receive fed whole and in
// pieces, and Controller::Handle on the raw text. Replies must be well-formed frames, the
// controller's state must stay within its ranges, the way the stream is cut must not matter,
// and a reply to a command the library itself reads must be one the library takes.

#include <tessaran/tessaran.h>

#include <string>
#include <vector>

#include "fuzz/cases.h"
#include "simulator/controller.h"
#include "simulator/conversation.h"
#include "tessaran/util/internal/text.h"

namespace {

using Tessaran::ClsData;
using Tessaran::Simulator::Controller;
using Tessaran::Simulator::ControllerConfig;
using Tessaran::Simulator::Conversation;
using Tessaran::Simulator::Exchange;
using namespace tessaran_fuzz;

// Each flag bit sets one option on its own. Without k8bit the unit is 10-bit, which widens the
// level range in RequireStateInRange for the PFBR series only.
ControllerConfig ConfigOf(const SimulatorCase& c) {
  ControllerConfig config;
  config.series = static_cast<ClsData::PowerType>(c.series);
  config.eia485 = (c.flags & SimulatorCase::kEia485) != 0;
  config.replyChecksum = (c.flags & SimulatorCase::kReplyChecksum) != 0;
  config.unit = (c.flags & SimulatorCase::k8bit) != 0 ? ClsData::_8bit : ClsData::_10bit;
  config.id = c.id;
  return config;
}

// Bytes from 0x80 up fail on either kind of char: as signed values they are below 0x20, as
// unsigned ones above 0x7E. An empty text passes.
bool Printable(std::string_view s) {
  for (const char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The order of the checks matters. The CR LF check shows that there are two characters to take
// off, and the length check comes before body[3] is read.
void RequireWellFormed(const std::string& reply, const ControllerConfig& config,
                       const std::string& input) {
  if (reply.empty()) return;  // a silent controller
  Require(reply.ends_with("\r\n"), "a reply ends in CR LF", input);
  const std::string_view body = std::string_view(reply).substr(0, reply.size() - 2);
  Require(Printable(body) && body.size() >= 4 && body.size() <= 19 && body[0] == '@',
          "a reply is a short printable frame", input);
  Require(body[3] == 'O' || body[3] == 'N', "a reply accepts or refuses", input);
  if (config.replyChecksum) {
    // Six characters are the four of the header and the two of the checksum, which is computed
    // over everything before it.
    Require(body.size() >= 6 &&
                body.substr(body.size() - 2) == AsciiChecksum(body.substr(0, body.size() - 2)),
            "a reply's checksum is right", input);
  }
  if (body[3] == 'N') {
    // A refusal of just four characters gives an empty number here, not an exception, because
    // substr accepts a start equal to the size. The empty number then matches none of the four.
    const std::string_view number = body.substr(4, 2);
    Require(number == "00" || number == "01" || number == "02" || number == "03",
            "a refusal carries a known number", input);
  }
}

void RequireStateInRange(const Controller& controller, const std::string& input) {
  // The unit counts only for the PFBR series; a controller of another series is held to 255 even
  // when its unit is 10-bit.
  const bool tenBit = controller.config().series == ClsData::PowerSeriesPFBR &&
                      controller.config().unit == ClsData::_10bit;
  for (const auto& ch : controller.state().channels) {
    Require(ch.level >= 0 && ch.level <= (tenBit ? 1023 : 255), "levels stay in range", input);
    Require(ch.lightMode >= 0 && ch.lightMode <= 10, "light modes stay in range", input);
  }
  const auto& net = controller.state().network;
  for (const std::string* address :
       {&net.ipAddress, &net.subnetMask, &net.defaultGateway, &net.returnAddress}) {
    // Fifteen characters are four parts of three digits and the three dots between them.
    Require(address->size() == 15 && Printable(*address), "addresses stay shaped", input);
  }
  Require(net.receivePort >= 1 && net.receivePort <= 65535 && net.returnPort >= 1 &&
              net.returnPort <= 65535,
          "ports stay in range", input);
}

// A command the library reads back gets a reply the library takes.
void RequireLibraryTakesReply(const Exchange& e, const ControllerConfig& config) {
  // The empty reply has to be turned away here because body[3] is read further down. A command
  // with a carriage return in it, such as the four-line network command, is passed over as well.
  if (e.reply.empty() || e.overlong || e.command.find('\r') != std::string::npos) return;
  ClsData record;
  record.setPowerSeries(config.series);
  const auto protcol = config.eia485 ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp;
  ClsData::CmdSetting sent{-1, -1, -1, -1, ClsData::TypeOff};
  std::string comment;
  // The library's own reading of the command fills sent, which the reply is then judged against. A
  // command it cannot read sets no expectation for the reply.
  if (record.AnalyzeSendCommand(e.command, sent, comment, protcol) != ClsData::NoError) return;
  if (sent.channel == -1 && sent.mode == ClsData::ModeDimmer) return;  // network row
  // The decoder gets a copy to work on, since body is a view into e.reply and is still needed
  // after the call.
  std::string rcvcmd = e.reply;
  std::string decision;
  const auto code = record.CheckReceiveCommand(rcvcmd, comment, sent, protcol, decision);
  const std::string_view body(e.reply);
  // Without a reply checksum a refusal has the length of an acceptance with checksum, and the
  // library reads it so, as the protocol defines; only acceptances are unambiguous then.
  if (!config.replyChecksum && body[3] == 'N') return;
  // A refusal sent under the channel FF may also come back as InvalidRcvOutRange. For a refusal
  // under another channel, or an acceptance, only NoError will do.
  const bool refusedAll = body.substr(1, 2) == "FF" && body[3] == 'N';
  const std::string exchange = e.command + " -> " + e.reply;
  Require(code == ClsData::NoError || (refusedAll && code == ClsData::InvalidRcvOutRange),
          "the library takes the simulator's reply", exchange);
  if (body[3] == 'O') Require(decision == "○", "the library accepts an O reply", exchange);
}

// A command is one line of at most kMaxLine bytes, or the four-line network command.
bool LinesBounded(std::string_view command) {
  // Counts the pieces between CR LFs, so a text with three of them has four lines and passes,
  // while a fourth CR LF fails even with nothing behind it. The last piece is measured too, since
  // substr with npos takes all that is left.
  std::size_t lines = 0;
  for (;;) {
    ++lines;
    const std::size_t end = command.find("\r\n");
    if (command.substr(0, end).size() > Tessaran::Simulator::kMaxLine) return false;
    if (end == std::string_view::npos) return lines <= 4;
    command.remove_prefix(end + 2);
  }
}

// One Conversation lives through all the pieces, so a command split between two of them can still
// be put together. The piece size must be above zero or the loop would not advance.
std::vector<Exchange> Serve(Controller& controller, const std::string& stream, std::size_t piece) {
  Conversation conversation;
  std::vector<Exchange> all;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    auto part = conversation.Receive(controller, std::string_view(stream).substr(at, piece));
    all.insert(all.end(), part.begin(), part.end());
  }
  // Exchanges that come out only at the end of the stream are added last, which keeps the list in
  // stream order for Same.
  auto rest = conversation.Flush(controller);
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// Compares position by position, so equal exchanges in another order count as different.
bool Same(const std::vector<Exchange>& a, const std::vector<Exchange>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].command != b[i].command || a[i].overlong != b[i].overlong ||
        a[i].reply != b[i].reply) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const SimulatorCase c = SimulatorCase::Read(in);
  const std::string stream = in.Rest();
  const ControllerConfig config = ConfigOf(c);

  Controller whole(config);
  // The extra one makes the step larger than the stream, so all of it goes in with a single
  // Receive. It also keeps the step above zero for an empty stream, where only Flush runs.
  const auto exchanges = Serve(whole, stream, stream.size() + 1);
  // The second controller starts from the same configuration but has its own state, so the two end
  // states can be compared after both runs.
  Controller cut(config);
  // A piece size of 0 would never move Serve forward, so it becomes 1, which feeds the stream byte
  // by byte.
  const auto cutExchanges = Serve(cut, stream, c.piece == 0 ? 1 : c.piece);
  Require(Same(exchanges, cutExchanges), "where the stream is cut does not matter", stream);
  Require(whole.state() == cut.state(), "the state does not depend on the cuts", stream);

  // Only the exchanges of the whole run are examined, because the cut run has just been shown
  // equal in commands, replies, overlong marks and state.
  for (const Exchange& e : exchanges) {
    Require(LinesBounded(e.command), "lines stay bounded", stream);
    RequireWellFormed(e.reply, config, stream);
    RequireLibraryTakesReply(e, config);
  }
  RequireStateInRange(whole, stream);

  // A fresh controller is used because the first has already been changed by the stream. Here the
  // text reaches Handle in one piece, line ends included, without a Conversation to split it.
  Controller direct(config);
  RequireWellFormed(direct.Handle(stream), config, stream);
  RequireStateInRange(direct, stream);
  return 0;
}
