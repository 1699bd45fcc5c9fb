// Every check must take any line: cut short anywhere, or with any character replaced by one
// outside ASCII (valid or broken UTF-8). Run under AddressSanitizer this shows that no path
// reads past the end of a text; the invariants below show that each answer stays well-formed.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using Tessaran::ClsData;
using Code = ClsData::ErrorCode;

// The two marks a decoder may leave in its decision text. ThroughDecoders accepts this one only
// together with NoError.
const std::string kYes = "○";
// This mark is accepted with any listed code, NoError included, so a line can be well-formed and
// still be decided against.
const std::string kNo = "×";

// Valid replies of every kind: PD3 family, PFBR, queries, network settings, with and without
// checksum, EIA-485 pair and line end.
const std::vector<std::string> kReplies = {
    "@00O",
    "@00OEF\r\n",
    "@00N014F",
    "@00N0105B4",
    "@FFO1B",
    "@00O00",
    "@00O004F",
    "@00OF255xS00xL1",
    "@00OF255xS00xL1F1\r\n",
    "@00O05",
    "@00O0554",
    "@00N0005B3",
    "@00O1023\r\n",
    "@00O1023B5",
    "@00O255",
    "@00O2558B",
    "@00O100",
    "@00O0000",
    "@00O10005",
    "@00O102305",
    "@00O1023051A",
    "@00O25505",
    "@00N01",
    "@00N0957",
    "@FFN017B",
    "@40",
    "@",
    "@00X1234",
};

// Every frame the encoders and the network-settings builder make, over modes, channels,
// series, connection kinds and the checksum switch.
std::vector<std::string> CommandLines() {
  // Different settings can give the same frame. The set keeps one copy of each, so no line is put
  // through the checks twice for the same text.
  std::set<std::string> lines;
  for (const int32_t series : {ClsData::PowerSeriesPD3, ClsData::PowerSeriesPFBR}) {
    for (const auto protcol : {ClsData::ProtcolTcpIp, ClsData::ProtcolEia485}) {
      for (const bool sum : {false, true}) {
        for (int32_t mode = 0; mode <= ClsData::ModeErrorReset; ++mode) {
          // The first channel, the last single channel and 8, which addresses all channels.
          for (const int32_t channel : {0, 7, 8}) {
            for (const int32_t unit : {ClsData::_10bit, ClsData::_8bit}) {
              ClsData data;
              data.setPowerSeries(series);
              data.setProtcol(protcol);
              data.setSumCheckEnable(sum);
              data.setIdSetting(37);
              data.setMode(mode);
              data.setChannel(channel);
              data.setUnit(unit);
              // 1000 fits the 10-bit range of 0 to 1023 but lies above 255, the top of the 8-bit
              // range. Channel 8 gets its own level and light mode through the setters below.
              data.setDimmer(1000);
              data.setDimmer8(255);
              data.setLightMode8(10);
              std::string frame;
              std::string comment;
              // Only frames the encoder accepts are kept. A combination it refuses drops out here
              // without failing the test.
              if (data.MakeSendCommand(frame, comment) == ClsData::NoError) lines.insert(frame);
            }
          }
        }
        // This builder gets only the checksum switch and the setting number, so the passes over
        // series and connection kind repeat the same frames and the set folds them together.
        for (int32_t setting = 0; setting <= 7; ++setting) {
          ClsData data;
          data.setSumCheckEnable(sum);
          data.setCommunicationSetting(setting);
          std::string frame;
          std::string comment;
          data.MakeSendCommandComSet(frame, comment);
          lines.insert(frame);
        }
      }
    }
  }
  return {lines.begin(), lines.end()};
}

// Non-ASCII replacements: two-, three- and four-byte characters, a stray continuation byte,
// a byte that never starts UTF-8 and a sequence cut short.
const std::vector<std::string> kForeign = {"×", "가", "😀", "\x80", "\xFF", "\xE0\xA0"};

// Prefixes of every length, each character replaced by each foreign character, and every
// byte prefix of a line whose second character is multi-byte (cut inside the character).
std::vector<std::string> Variants(const std::string& line) {
  // For "@00O" this gives 5 prefixes, 4 × 6 = 24 replacements and 7 prefixes of the widened line,
  // 36 variants in all.
  std::vector<std::string> out;
  // The bound is inclusive, so both the empty string and the untouched line are among the
  // variants.
  for (std::size_t n = 0; n <= line.size(); ++n) out.push_back(line.substr(0, n));
  for (std::size_t i = 0; i < line.size(); ++i) {
    for (const std::string& f : kForeign) {
      // At the last index substr(i + 1) starts exactly at the end, which is allowed and gives an
      // empty tail. Replacement goes byte by byte, which equals character by character as long as
      // the line is ASCII.
      out.push_back(line.substr(0, i) + f + line.substr(i + 1));
    }
  }
  // substr(2) throws on a one-character line, and the bare "@" among the replies is one.
  if (line.size() > 1) {
    const std::string wide = line.substr(0, 1) + "가" + line.substr(2);
    // The second character takes three bytes, so the prefixes of 2 and 3 bytes end inside it and
    // the one of 4 bytes ends just after it.
    for (std::size_t n = 0; n <= wide.size(); ++n) out.push_back(wide.substr(0, n));
  }
  return out;
}

bool OneOf(Code code, std::initializer_list<Code> allowed) {
  return std::find(allowed.begin(), allowed.end(), code) != allowed.end();
}

bool NoLineEnds(const std::string& s) {
  return s.find_first_of("\r\n") == std::string::npos;
}

// Gathers failures over a very large number of calls so that each test can end in one assertion.
// Check never stops the run: later variants still execute, which matters when a memory checker is
// watching, and the report stays at one total and one example.
class Violations {
 public:
  void Check(bool ok, const char* what, const std::string& line) {
    if (ok) return;
    // The post-increment is zero only for the first failure, so later ones raise the count but
    // keep the first example. The message is built only after a failure.
    if (count_++ == 0) first_ = std::string(what) + " on \"" + line + "\"";
  }
  int count() const { return count_; }
  const std::string& first() const { return first_; }

 private:
  int count_ = 0;
  std::string first_;
};

void ThroughDecoders(const std::string& line, Violations& v) {
  for (const int32_t series : {ClsData::PowerSeriesPD3, ClsData::PowerSeriesPFBR}) {
    for (const int32_t channel : {ClsData::Ch1, ClsData::ChAll}) {
      // One object serves all modes and both connection kinds below, so whatever a call leaves in
      // it is present for the next call too.
      ClsData data;
      data.setPowerSeries(series);
      data.setChannel(channel);
      // The range runs one step past each end of the modes CommandLines uses, so an unknown mode
      // must also end in one of the listed codes.
      for (int32_t mode = -1; mode <= ClsData::ModeErrorReset + 1; ++mode) {
        for (const auto protcol : {ClsData::ProtcolTcpIp, ClsData::ProtcolEia485}) {
          ClsData::CmdSetting setting;
          setting.mode = mode;
          // A new copy for each call keeps one call's edits to the text from reaching the next.
          std::string rcvcmd = line;
          std::string comment;
          std::string decision;
          const Code code = data.CheckReceiveCommand(rcvcmd, comment, setting, protcol, decision);
          v.Check(OneOf(code, {ClsData::NoError, ClsData::NoData, ClsData::InvalidChDimmer,
                               ClsData::InvalidChCheckStatus, ClsData::InvalidRcvChecksum,
                               ClsData::InvalidRcvLength, ClsData::InvalidRcvOutRange}),
                  "decoder code", line);
          // The decision must be exactly one of the two marks. An empty text fails, and so does a
          // positive mark beside an error code.
          v.Check(decision == kNo || (decision == kYes && code == ClsData::NoError),
                  "decoder decision", line);
        }
      }
    }
  }
}

void ThroughQueryReader(const std::string& line, Violations& v) {
  for (const char* sendcmd : {"@00QV", "@00QF", "@00V", "@00QS", "@00X"}) {
    for (const int32_t unit : {ClsData::_10bit, ClsData::_8bit}) {
      for (const auto record : {ClsData::ProtcolTcpIp, ClsData::ProtcolEia485}) {
        ClsData data;
        data.setUnit(unit);
        data.setProtcol(record);
        // The connection kind stored in the object and the one passed to the call vary
        // independently, so the pairs where they disagree are covered too.
        for (const auto protcol : {ClsData::ProtcolTcpIp, ClsData::ProtcolEia485}) {
          std::string rcvcmd = line;
          const Code code = data.CheckReceiveCommand_settingcheck(rcvcmd, sendcmd, protcol);
          v.Check(OneOf(code, {ClsData::NoError, ClsData::NoData, ClsData::InvalidRcvChecksum,
                               ClsData::InvalidRcvLength}),
                  "query code", line);
          // Unless the reader reports NoData, it must have removed CR and LF from the caller's
          // text: "@00O1023\r\n" may not come back with either of them.
          v.Check(code == ClsData::NoData || NoLineEnds(rcvcmd), "query line ends", line);
        }
      }
    }
  }
}

void ThroughAnalyser(const std::string& line, Violations& v) {
  for (const int32_t series : {ClsData::PowerSeriesPD3, ClsData::PowerSeriesPFBR}) {
    ClsData data;
    data.setPowerSeries(series);
    for (const auto protcol : {ClsData::ProtcolTcpIp, ClsData::ProtcolEia485}) {
      ClsData::CmdSetting setting;
      std::string comment;
      // The line goes in without a copy. Replies reach the analyser as well as commands, so text
      // of the wrong direction must also end in a listed code.
      const Code code = data.AnalyzeSendCommand(line, setting, comment, protcol);
      v.Check(OneOf(code, {ClsData::NoError, ClsData::NoData, ClsData::InvalidSndCommand,
                           ClsData::InvalidChDimmer, ClsData::InvalidChFlash,
                           ClsData::InvalidRcvChecksum}),
              "analyser code", line);
    }
  }
}

void ThroughComSetCheck(const std::string& line, Violations& v) {
  for (int32_t setting = 0; setting <= 7; ++setting) {
    ClsData data;
    data.setCommunicationSetting(setting);
    std::string rcvcmd = line;
    std::string comment;
    const Code code = data.CheckReceiveCommandComSet(rcvcmd, comment);
    // NoData is not in this list, so even the empty prefix has to end in one of these three codes.
    v.Check(OneOf(code, {ClsData::NoError, ClsData::InvalidRcvLength, ClsData::InvalidRcvChecksum}),
            "network-settings code", line);
    // Unlike in the query reader, no code is exempt: the line ends must be gone after an error as
    // well.
    v.Check(NoLineEnds(rcvcmd), "network-settings line ends", line);
  }
}

// Each line visits all four groups whatever kind it is, so commands also reach the reply decoders
// and replies the command analyser.
void ThroughEveryCheck(const std::string& line, Violations& v) {
  ThroughDecoders(line, v);
  ThroughQueryReader(line, v);
  ThroughAnalyser(line, v);
  ThroughComSetCheck(line, v);
}

TEST(Robustness, ReplyLinesCutAndCorrupted) {
  Violations v;
  for (const std::string& line : kReplies) {
    for (const std::string& variant : Variants(line)) ThroughEveryCheck(variant, v);
  }
  // The count decides the result; the text names the first check that failed and the line it
  // failed on.
  EXPECT_EQ(v.count(), 0) << v.first();
}

TEST(Robustness, CommandLinesCutAndCorrupted) {
  const std::vector<std::string> lines = CommandLines();
  ASSERT_GT(lines.size(), 50U);  // the generator really produced the frames
  Violations v;
  for (const std::string& line : lines) {
    for (const std::string& variant : Variants(line)) ThroughEveryCheck(variant, v);
  }
  EXPECT_EQ(v.count(), 0) << v.first();
}

}  // namespace
