// Writes the seed corpus of every harness: valid command frames from the library's encoders,
// the simulated controller's replies to them, and a few hand-made edge cases, each behind the
// choice bytes of its harness (cases.h).
//
// Usage: fuzz_make_seeds DIR   (creates DIR/<harness>/seed-NNNN)

#include <tessaran/tessaran.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "fuzz/cases.h"
#include "simulator/controller.h"

namespace {

using Tessaran::ClsData;
using Tessaran::Simulator::Controller;
using Tessaran::Simulator::ControllerConfig;
using namespace tessaran_fuzz;
namespace fs = std::filesystem;

// Builds one directory of seed files per harness. Each ...Seeds function below opens a Seeds for
// its harness, puts the case's Prefix() before a text where the harness reads choice bytes, and
// adds the result. Most replies come from running encoder frames through a simulated controller
// configured to match. Nothing reaches the disk until the Seeds object goes out of scope, when its
// destructor writes the collected set.
class Seeds {
 public:
  Seeds(const fs::path& root, const char* harness) : dir_(root / harness) {
    // Creates missing parents too and accepts a directory that is already there; files in it under
    // other names stay.
    fs::create_directories(dir_);
  }
  // Numbers follow the sorted order of the set, not the order of the Add calls, so one added seed
  // can shift the names of those after it.
  ~Seeds() {
    int n = 0;
    for (const auto& seed : seeds_) {
      char name[32];
      std::snprintf(name, sizeof name, "seed-%04d", n++);
      // Binary mode keeps the bytes as they are; text mode would turn LF into CR LF on Windows.
      std::ofstream(dir_ / name, std::ios::binary) << seed;
    }
  }
  Seeds(const Seeds&) = delete;
  Seeds& operator=(const Seeds&) = delete;

  void Add(const std::string& seed) { seeds_.insert(seed); }

 private:
  fs::path dir_;
  // A set, because different cases often give the same bytes; each distinct seed becomes one file.
  // Zero bytes count like any others, as strings carry their length.
  std::set<std::string> seeds_;
};

struct Frame {
  // Kept beside the text because a reply is read according to the command it answers.
  int32_t mode;
  std::string text;
};

// Every command the encoders build for one series and connection, with and without checksum.
std::vector<Frame> Frames(int32_t series, ClsData::ProtcolType protcol, int32_t unit) {
  std::vector<Frame> frames;
  for (const bool sum : {false, true}) {
    for (int32_t mode = ClsData::ModeDimmer; mode <= ClsData::ModeErrorReset; ++mode) {
      for (const int32_t channel : {0, 3, 8}) {
        // A fresh record for each combination, so no setting carries over from the one before.
        ClsData d;
        d.setPowerSeries(series);
        d.setProtcol(protcol);
        d.setSumCheckEnable(sum);
        d.setUnit(unit);
        // Must equal the id in Config, or the simulated controller would be set up for another
        // unit than the frames address.
        d.setIdSetting(37);
        d.setMode(mode);
        d.setChannel(channel);
        d.setDimmer(series == ClsData::PowerSeriesPFBR ? 1000 : 200);
        d.setDimmer4(128);
        d.setLightMode4(5);
        std::string frame;
        std::string comment;
        // The loops try every mode with every channel; a combination the encoder refuses is simply
        // dropped here.
        if (d.MakeSendCommand(frame, comment) == ClsData::NoError) frames.push_back({mode, frame});
      }
    }
  }
  return frames;
}

// The checksum flag governs the controller's replies only. Whether a command carries one is
// decided in Frames, so both kinds of command meet both kinds of reply.
ControllerConfig Config(int32_t series, bool eia485, bool checksum, int32_t unit) {
  ControllerConfig config;
  config.series = static_cast<ClsData::PowerType>(series);
  config.eia485 = eia485;
  config.id = 37;
  config.replyChecksum = checksum;
  config.unit = static_cast<ClsData::UnitChoice>(unit);
  return config;
}

// Several of these end in a correct checksum: the bytes of "@00N01" add up to 14F hex, so
// "@00N014F" passes with 4F. "@00Oef" has the right value, EF, in lower case. The others are cut
// short, carry an unusual letter, have a CR inside the header or are not UTF-8.
const char* const kOddReplies[] = {"",       "@",          "@00O",         "@00N01", "@00N014F",
                                   "@FFO1B", "@FFN017B",   "@00X1234",     "@0\r0O", "@00O1",
                                   "@00Oef", "@00O1023B5", "\xFF\xFE\r\n", "@00N09"};

// The reply core's harness reads the same case, then a unit byte (0: 8 bits, 1: 10 bits).
void ReplySeeds(const fs::path& root) {
  Seeds seeds(root, "check_receive");
  Seeds classify(root, "reply_classify");
  for (const int32_t series : {ClsData::PowerSeriesPD3, ClsData::PowerSeriesPFBR}) {
    for (const auto protcol : {ClsData::ProtcolTcpIp, ClsData::ProtcolEia485}) {
      for (const bool checksum : {false, true}) {
        // One controller takes the whole frame list of a connection; it is not made anew for each
        // frame.
        Controller controller(Config(series, protcol == ClsData::ProtcolEia485, checksum, 0));
        for (const Frame& frame : Frames(series, protcol, ClsData::_10bit)) {
          const std::string reply = controller.Handle(Bare(frame.text));
          seeds.Add(ReplyCase{series, frame.mode, protcol, 0}.Prefix() + reply);
          classify.Add(ReplyCase{series, frame.mode, protcol, 0}.Prefix() + '\1' + reply);
        }
      }
    }
  }
  // These come from no controller, so they stay outside the connection loops. The empty one still
  // yields a seed, made of choice bytes alone.
  for (const char* odd : kOddReplies) {
    for (const int32_t series : {ClsData::PowerSeriesPD3, ClsData::PowerSeriesPFBR}) {
      seeds.Add(ReplyCase{series, ClsData::ModeDimmer, ClsData::ProtcolTcpIp, 0}.Prefix() + odd);
      seeds.Add(ReplyCase{series, ClsData::ModeCheckSettingStatus, 0, 8}.Prefix() + odd);
    }
  }
}

void QuerySeeds(const fs::path& root) {
  Seeds seeds(root, "settingcheck");
  // The index is both the position in kQueryCommands and the query stored in the case, so the
  // reply is read as the answer to the command that was sent.
  for (int32_t query = 0; query < static_cast<int32_t>(std::size(kQueryCommands)); ++query) {
    for (const int32_t unit : {ClsData::_10bit, ClsData::_8bit}) {
      for (const bool eia485 : {false, true}) {
        for (const bool checksum : {false, true}) {
          // The controller gets the same unit as the case, so values in the reply are in the unit
          // the reader is told to expect.
          Controller controller(Config(ClsData::PowerSeriesPFBR, eia485, checksum, unit));
          std::string command = Bare(kQueryCommands[query]);
          if (eia485) command += "0";
          const std::string reply = controller.Handle(command);
          const int32_t protcol = eia485 ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp;
          seeds.Add(QueryCase{query, unit, protcol, protcol}.Prefix() + reply);
        }
      }
      for (const char* odd : kOddReplies) seeds.Add(QueryCase{query, unit, 0, 0}.Prefix() + odd);
    }
  }
}

void ComSetSeeds(const fs::path& root) {
  Seeds seeds(root, "comset");
  // Relies on the settings being consecutive integers from IpAddress to IpSubnetGateWay.
  for (int32_t setting = ClsData::IpAddress; setting <= ClsData::IpSubnetGateWay; ++setting) {
    for (const bool sum : {false, true}) {
      // A valid address, one with a part above 255, and an empty one.
      for (const char* address : {"192.168.0.2", "300.1.1.1", ""}) {
        ClsData d;
        d.setCommunicationSetting(setting);
        d.setSumCheckEnable(sum);
        d.setIpAddressSet(address);
        d.setSubNetMask("255.255.255.0");
        d.setDefaultGateway("192.168.0.1");
        d.setReturnIpAddress("192.168.0.16");
        d.setReceivePortNo(40001);
        d.setReturnPortNo(30001);
        std::string frame;
        std::string comment;
        // Unlike in Frames, the result is not looked at: whatever the frame holds goes to the
        // controller, so its answer to an unusual or empty frame becomes a seed as well.
        d.MakeSendCommandComSet(frame, comment);
        for (const bool checksum : {false, true}) {
          Controller controller(Config(ClsData::PowerSeriesPD3, false, checksum, 0));
          seeds.Add(ComSetCase{setting}.Prefix() + controller.Handle(Bare(frame)));
        }
      }
    }
  }
  // One single setting is enough here, since the harness allows OK and NG comments only for those.
  for (const char* odd : kOddReplies) seeds.Add(ComSetCase{ClsData::IpAddress}.Prefix() + odd);
}

void AnalyzeSeeds(const fs::path& root) {
  Seeds seeds(root, "analyze");
  for (const int32_t series : {ClsData::PowerSeriesPD3, ClsData::PowerSeriesPFBR}) {
    for (const auto protcol : {ClsData::ProtcolTcpIp, ClsData::ProtcolEia485}) {
      for (const int32_t unit : {ClsData::_10bit, ClsData::_8bit}) {
        for (const Frame& frame : Frames(series, protcol, unit)) {
          // The frame keeps its CR LF here, where the reply seeds strip it for the controller.
          seeds.Add(AnalyzeCase{series, protcol}.Prefix() + frame.text);
        }
      }
    }
  }
  // "@00F12880" is a near miss: the bytes of "@00F128" add up to 181 hex, so the matching checksum
  // would be 81. Others lack a digit, start with a line end, or have letters, a space or a sign
  // where digits usually stand.
  for (const char* odd : {"@00F128", "@00F12880", "\r\n@00F128", "@FFL1", "@08M", "@00E0440001",
                          "@00F12", "@AAF123", "@00L ", "@ 5F-01"}) {
    seeds.Add(AnalyzeCase{ClsData::PowerSeriesPD3, ClsData::ProtcolTcpIp}.Prefix() + odd);
  }
}

void AddressSeeds(const fs::path& root) {
  Seeds seeds(root, "shape_ip");
  // Covers too many and too few parts, empty parts, signs, spaces, zero padding, a part above 255
  // and one too large for 32 bits.
  for (const char* address : {"192.168.0.2", "192.168.000.002", "10.1.2.3.4", "1.2.3.4.",
                              "192.168.0", "", ".1.2.3", "1.2.3.x", "300.1.1.1", "+5.0.0.1",
                              " 7.8.9.10", "99999999999.1.1.1", "-1.0.0.0", "1..2.3"}) {
    for (const int32_t field : {0, 3}) {
      // The first member is true for field 0 and false for field 3, so each address is tried both
      // ways.
      seeds.Add(AddressCase{field == 0, field}.Prefix() + address);
    }
  }
}

void ParseAddressSeeds(const fs::path& root) {
  Seeds seeds(root, "address");
  for (const char* address :
       {"tcp://192.168.0.2:40001", "tcp://[::1]:4001#5", "tcp://localhost:1", "serial:/dev/ttyUSB0",
        "serial:/dev/ttyUSB0?baud=19200&parity=even&data=7&stop=2&flow=hardware&rs485=on#12",
        "serial:/dev/pts/3?baud=9600&parity=none", "tcp://[::1:4001", "udp://1.2.3.4:5",
        "tcp://1.2.3.4:70000", "serial:dev", "tcp://h:1#100", "serial:/x?baud=9600&baud=4800"}) {
    // No prefix: the whole input is the address.
    seeds.Add(address);
  }
}

void ReplyLineSeeds(const fs::path& root) {
  Seeds seeds(root, "reply_line");
  // A short answer follows this long line in its stream, so the seed also covers reading on after
  // it.
  const std::string over(5000, 'A');
  for (const std::string& stream :
       {std::string("@00O1\r\n@01F128\r\n"), std::string("@00O\r"), over + "\r\n@00O\r\n",
        std::string("\xEC\x95\x88\r\n\xFF\r\n"), std::string("no line end")}) {
    for (const int32_t piece : {1, 7, 256}) {
      for (const int32_t ending : {0, 3}) seeds.Add(ReplyLineCase{piece, ending}.Prefix() + stream);
    }
  }
}

void TextSeeds(const fs::path& root) {
  Seeds seeds(root, "text");
  // The literal "A\xFF" "B..." is split because a hex escape would take the B as another digit.
  // The broken UTF-8 samples are a truncated sequence (EC 95), a surrogate (ED A0 80) and an
  // overlong slash (C0 AF). The numbers sit at the 32-bit edge: 2147483648 is one past the largest
  // value, -2147483648 is the smallest.
  for (const char* sample :
       {"@00O1\r\n", "안녕하세요", "テスト",
        "A\xFF"
        "B\xE2\x82\r\n",
        "\xEC\x95", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC0\xAF", "x\xF3\xA0\x80\x81y", " -123 ",
        "2147483648", "-2147483648", "+0", "○×μ"}) {
    seeds.Add(TextCase{3, 3}.Prefix() + sample);
  }
}

void SimulatorSeeds(const fs::path& root) {
  Seeds seeds(root, "simulator");
  // Walks every series value from PD3 to PFBR, not just the two ends as the loops above do.
  for (int32_t series = ClsData::PowerSeriesPD3; series <= ClsData::PowerSeriesPFBR; ++series) {
    for (const int32_t flags : {0, 2, 3, 6}) {
      const bool eia485 = (flags & SimulatorCase::kEia485) != 0;
      // Derived from the same flags that go into the case, as is the protocol, so the frames suit
      // the controller the harness sets up.
      const int32_t unit = (flags & SimulatorCase::k8bit) != 0 ? 1 : 0;
      std::string stream;
      for (const Frame& frame :
           Frames(series, eia485 ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp, unit)) {
        // Frames are joined with their CR LF, which is all that separates them in the stream.
        stream += frame.text;
      }
      for (const int32_t piece : {0, 5}) {
        seeds.Add(SimulatorCase{series, flags, 37, piece}.Prefix() + stream);
      }
    }
  }
  // Only the first line has the "@00" header; the following ones start straight at E.
  const std::string network =
      "@00E01192.168.000.002\r\nE02255.255.255.000\r\nE0440001\r\nE03192.168.000.001\r\n";
  seeds.Add(SimulatorCase{0, 2, 0, 0}.Prefix() + network);
  // An overly long run of x comes first, then a normal frame; the next seed has a CR inside a
  // frame, an empty line and a stray LF.
  seeds.Add(SimulatorCase{0, 2, 0, 0}.Prefix() + std::string(300, 'x') + "\r\n@00F100\r\n");
  seeds.Add(SimulatorCase{0, 2, 0, 1}.Prefix() + "@00F1\r00\r\n\r\n@00M\n\r\n");
}

void StationSeeds(const fs::path& root) {
  Seeds seeds(root, "station");
  // Names channels both ways in one recipe: ring stands for channel 1 and 3 is a plain number. The
  // last table holds keys of assorted types that belong to no controller, recipe or gateway.
  seeds.Add(
      "name = \"a\"\n[controllers.line1]\naddress = \"tcp://127.0.0.1:40001\"\n"
      "channels = { ring = 1, coax = 2 }\nwrites = 2\nreply_timeout_ms = 300\n"
      "[controllers.bar]\naddress = \"serial:/dev/ttyUSB0?baud=19200#3\"\nseries = \"psb3\"\n"
      "[controllers.spot]\naddress = \"tcp://[::1]:4001\"\nseries = \"pfbr\"\nunit = 8\n"
      "[recipes.r]\nline1 = { ring = 120, 3 = 40 }\nspot = { 1 = 255 }\n"
      "[gateway]\nlisten = \"127.0.0.1:8640\"\ntoken = \"t\"\nopen_reads = false\n"
      "[other]\nx = [1, 2.5, \"s\", 1979-05-27]\n");
  // Zero writes, and a recipe for b although only a is declared.
  seeds.Add("[controllers.a]\naddress = \"tcp://127.0.0.1:1\"\nwrites = 0\n[recipes.r]\nb = {}\n");
}

// The exchange's harness reads a connection, the writes per command, then one event per byte
// (exchange_fuzz.cpp): 0 start (and which command), 1 a write gone, 2 and 3 the controller's
// next answer (3: in two pieces, and where to cut), 4 a lost reply, 5 the timer, 6 the timer with
// others waiting, 7 time passing, 8 cancel, 9 a closed link, 10 and 11 noise (11: stale), 12 and
// 13 the next answer broken (12: past the line bound).
void ExchangeSeeds(const fs::path& root) {
  Seeds seeds(root, "exchange");
  // Bytes, not text: the brace lists keep the zeros, which would end a string literal. The harness
  // takes as many steps as the input has bytes and reads 0 past its end, so {0, 0, 1, 2} behind
  // three setup bytes gives start, write gone, answer, then four more start events. The first of
  // these starts command 0 again if the answer ended the run; Finish then plays it out.
  const std::vector<std::string> scripts = {
      {0, 0, 1, 2},                                // answered at once
      {0, 0, 1, 5, 1, 5, 1, 5, 0, 1, 1, 2, 1, 2},  // unanswered, then a fence before the next
      {0, 2, 1, 5, 1, 2, 2, 5, 0, 2, 1, 2},        // a retry's reply owed after the answer
      {0, 1, 1, 6, 7, 100, 0, 1, 2, 1, 2},         // gives way, then resumes
      {0, 0, 1, 8, 0, 3, 1, 2, 2, 9, 0, 1, 1, 2},  // cancelled, answered late, link closed
      {10, 5, 'x', 'y', 'z', '\r', '\n', 0, 0, 0, 1, 3, 3, 4, 5, 1, 2},
      {0, 0, 1, 12, 0, 1, 1, 2, 5, 1, 2},                  // an answer too long to read
      {0, 0, 8, 0, 3, 1, 13, 4, 'x', 'y', 0, 0, 1, 2, 2},  // a broken answer while one is owed
  };
  const std::string setups = {0, 1, 2, 3, 4};
  // The harness adds one to this byte, so 0 gives one write and 2 gives three.
  const std::string writes = {0, 2};  // one write per command, three
  const std::string timely = {0, 1};  // PD3's controller may answer at any time, or not
  // Setups 0 to 3 are the PD3 connections and 4 is PFBR, which is timely whatever the third byte
  // says. The loops give 5 * 2 * 2 * 8 = 160 seeds.
  for (const char setup : setups) {
    for (const char w : writes) {
      for (const char t : timely) {
        for (const std::string& script : scripts) seeds.Add(std::string{setup, w, t} + script);
      }
    }
  }
}

// The splitter's harness reads the piece size and how often the input is doubled.
void SplitterSeeds(const fs::path& root) {
  Seeds seeds(root, "line_splitter");
  // The explicit length keeps the zero byte. The first byte gives pieces of 1 + 7 = 8, so the cuts
  // fall inside the second and third headers, and the stream ends in an unfinished "@00O".
  seeds.Add(std::string("\x07\x00", 2) + "@00O\r\n@00N01\r\n@00O");
  // Pieces of one byte, doubled three times: 608 bytes become 4864. The CR at the end then runs
  // into the next row of A, so later long lines start with a CR.
  seeds.Add(std::string("\x00\x03", 2) + std::string(600, 'A') + "\r\n@00O\n\r");
  // The first line is two CRs before an LF, of which only one may go. Doubling twice repeats the
  // nine bytes four times, in pieces of 16.
  seeds.Add(std::string("\x0F\x02") + "\r\r\n\n\r\xFF\xFE\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 64;
  }
  const fs::path root = argv[1];
  // The order of these calls is free: each function has its own directories and has written them
  // by the time it returns.
  ReplySeeds(root);
  QuerySeeds(root);
  ComSetSeeds(root);
  AnalyzeSeeds(root);
  AddressSeeds(root);
  ParseAddressSeeds(root);
  ReplyLineSeeds(root);
  TextSeeds(root);
  SimulatorSeeds(root);
  StationSeeds(root);
  SplitterSeeds(root);
  ExchangeSeeds(root);
  return 0;
}
