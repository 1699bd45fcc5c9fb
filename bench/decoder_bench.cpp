// The reply checks and the command reader against hand-written checks of the same lines.

#include <tessaran/tessaran.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "support/reference.h"
#include "support/row.h"

namespace tessaran_bench {
namespace {

using Tessaran::ClsData;
using Code = ClsData::ErrorCode;
using Setting = ClsData::CmdSetting;

constexpr std::string_view kAccepted = "○";
constexpr std::string_view kRejected = "×";
constexpr std::string_view kChecksumError = "수신 체크섬 오류";
constexpr std::string_view kLengthError = "수신 명령 길이 오류";
constexpr std::string_view kAllChannels = "전 채널 지정할 수없는";

// --- CheckReceiveCommand -------------------------------------------------------------------

using ReplyReference = Code (*)(const ClsData&, std::string&, std::string&, Setting, std::string&);

// One received line with the series and mode it is checked under, and the hand-written check that
// belongs to it. `line` is a view, so the text must outlive the case; the rows use string
// literals.
struct ReplyCase {
  int32_t series;
  int32_t mode;
  std::string_view line;
  ReplyReference reference;
};

// Runs the library's check or the reference on the same line, both writing to the same members, so
// Result reads alike after either. The strings are members so that their storage is reused from
// call to call.
class Reply {
 public:
  explicit Reply(const ReplyCase& c) : case_(c) {
    data_.setPowerSeries(c.series);
    setting_.mode = c.mode;
  }
  // The check shortens the line in place, so every call starts from the line as received.
  void Library() {
    rcvcmd_.assign(case_.line);
    code_ =
        data_.CheckReceiveCommand(rcvcmd_, comment_, setting_, ClsData::ProtcolTcpIp, decision_);
  }
  void Reference() {
    rcvcmd_.assign(case_.line);
    code_ = case_.reference(data_, rcvcmd_, comment_, setting_, decision_);
  }
  Outcome Result() const { return {code_, {rcvcmd_, comment_, decision_}}; }

 private:
  ReplyCase case_;
  ClsData data_;
  Setting setting_;
  std::string rcvcmd_;
  std::string comment_;
  std::string decision_;
  Code code_ = ClsData::NoError;
};

// Maps the two digits after "N" to their text. An unknown number gives an empty string, which
// callers use as "no text" and not as an error.
const char* RefusalText(std::string_view number) {
  if (number == "01") return "명령 불량 오류";
  if (number == "02") return "체크섬 오류";
  if (number == "03") return "설정 범위를 벗어난 오류";
  return "";
}

// A reply of `ok` characters after "@" when accepted, six when refused, either with or
// without its checksum.
Code MeasureReply(std::string& line, std::size_t ok, std::string& comment) {
  StripLineEnd(line);
  const std::size_t n = line.size();
  // With `ok` = 3, "@00OEF" has 6 characters and is checked: the bytes of "@00O" add up to 0xEF.
  // "@00N014F" has 8, and its sum 0x14F ends in 4F. This test comes first, so at `ok` = 3 a line
  // of six is taken as carrying a checksum.
  if (n == ok + 3 || n == 8) {
    if (ChecksumMatches(line)) return ClsData::NoError;
    comment.assign(kChecksumError);
    return ClsData::InvalidRcvChecksum;
  }
  if (n == ok + 1 || n == 6) return ClsData::NoError;
  comment.assign(kLengthError);
  return ClsData::InvalidRcvLength;
}

void Refuse(const std::string& line, std::string& comment) {
  comment.assign("NG ");
  // substr throws when the line has fewer than four characters, so measure the line first. A bare
  // "@00N" gives an empty number and the comment "NG ".
  comment.append(RefusalText(std::string_view(line).substr(4, 2)));
}

Code RefPd3Dimmer(const ClsData& d, std::string& line, std::string& comment, Setting,
                  std::string& decision) {
  comment.clear();
  // Starts as rejected, so each early return below leaves that mark without setting it again. The
  // comment is cleared because the string still holds the previous call's text.
  decision.assign(kRejected);
  if (d.channel() == ClsData::ChAll) return ClsData::InvalidChDimmer;
  // From here on the line has at least four characters, which the index 3 below relies on.
  if (const Code e = MeasureReply(line, 3, comment); e != ClsData::NoError) return e;
  if (line.compare(1, 2, "FF") == 0) {
    comment.assign(kAllChannels);
    return ClsData::InvalidRcvOutRange;
  }
  if (line[3] == 'O') {
    comment.assign("OK");
    decision.assign(kAccepted);
  } else if (line[3] == 'N') {
    // A refusal still ends in NoError: the code says the reply was well formed, while the decision
    // and the comment say what the controller answered.
    Refuse(line, comment);
  }
  return ClsData::NoError;
}

// Indexed by the two-digit light code of the status reply, so the order matters: code 00 is the
// first label and 03 gives "120μs". There are 11 entries, for codes 0 to 10.
constexpr const char* kLightLabels[] = {"상시 발광", "40μs", "80μs", "120μs", "200μs", "600μs",
                                        "1ms",       "4ms",  "10ms", "20ms",  "40ms"};

Code RefPd3Status(const ClsData& d, std::string& line, std::string& comment, Setting,
                  std::string& decision) {
  comment.clear();
  decision.assign(kRejected);
  if (d.channel() == ClsData::ChAll) return ClsData::InvalidChCheckStatus;
  // An accepted status has 14 characters after "@": "@00OF255xS00xL1F1" is 17 long, that is 15
  // plus the checksum F1.
  if (const Code e = MeasureReply(line, 14, comment); e != ClsData::NoError) return e;
  if (line[3] != 'O') return ClsData::NoError;
  const int light = Digits(line, 10, 2);
  // MeasureReply also passes lines of 6 and 8 characters, the refusal lengths. One of those with
  // an "O" gets this far, and without the size test line[14] would lie beyond its text.
  if (line.size() < 15 || light < 0) {
    comment.assign(kLengthError);
    return ClsData::InvalidRcvLength;
  }
  const char* power = line[14] == '0' ? " 꺼짐" : line[14] == '1' ? " 점등" : "";
  char buf[128];
  // For "@00OF255xS00xL1F1" this takes 255 from position 5, light code 00 from position 10 and
  // power 1 from position 14. A light code above 10 gets an empty label and is still accepted.
  const int n = std::snprintf(buf, sizeof buf, "OK 조광%.3s 발광%s%s", line.c_str() + 5,
                              light <= 10 ? kLightLabels[light] : "", power);
  comment.assign(buf, static_cast<std::size_t>(n));
  decision.assign(kAccepted);
  return ClsData::NoError;
}

// PFBR takes an "O" as it arrives, before anything is measured.
Code RefPfbrDimmer(const ClsData& d, std::string& line, std::string& comment, Setting,
                   std::string& decision) {
  comment.clear();
  decision.assign(kRejected);
  // The size test guards the index, as no length has been checked yet. Returning here leaves the
  // line end on `line` and the checksum unread.
  if (line.size() > 3 && line[3] == 'O') {
    comment.assign("OK");
    decision.assign(kAccepted);
    return ClsData::NoError;
  }
  if (d.channel() == ClsData::ChAll) return ClsData::InvalidChDimmer;
  if (const Code e = MeasureReply(line, 3, comment); e != ClsData::NoError) return e;
  if (line.compare(1, 2, "FF") == 0) {
    comment.assign(kAllChannels);
    return ClsData::InvalidRcvOutRange;
  }
  if (line[3] != 'N') return ClsData::NoError;
  const std::string_view number = std::string_view(line).substr(4, 2);
  comment.assign("NG ");
  // Kept apart from RefusalText because number 02 has no text here: it leaves the comment at "NG
  // ".
  comment.append(number == "01"   ? "명령 불량 오류"
                 : number == "03" ? "설정 범위를 벗어난 오류"
                                  : "");
  return ClsData::NoError;
}

// --- CheckReceiveCommand_settingcheck ------------------------------------------------------

struct QueryCase {
  std::string_view sendcmd;
  std::string_view line;
};

// Runs the library's settings check or the reference on a fresh copy of the line. The answer
// replaces the line in place, so `rcvcmd_` is both input and result.
class Query {
 public:
  explicit Query(const QueryCase& c) : line_(c.line), sendcmd_(c.sendcmd) {}
  void Library() {
    rcvcmd_.assign(line_);
    code_ = data_.CheckReceiveCommand_settingcheck(rcvcmd_, sendcmd_, ClsData::ProtcolTcpIp);
  }
  // The knob query at 10 bits: four digits of data.
  void Reference() {
    rcvcmd_.assign(line_);
    code_ = Knob10Bit();
  }
  Outcome Result() const { return {code_, {rcvcmd_}}; }

 private:
  Code Knob10Bit() {
    if (sendcmd_ != "@00QV") return ClsData::InvalidSndCommand;
    StripLineEnd(rcvcmd_);
    const std::size_t n = rcvcmd_.size();
    // Ten characters are the data with checksum; eight are the data bare before they are a
    // refusal with checksum.
    if (n == 10 && !ChecksumMatches(rcvcmd_)) return ClsData::InvalidRcvChecksum;
    if (n != 10 && n != 8 && n != 6) return ClsData::InvalidRcvLength;
    if (rcvcmd_[3] == 'O') {
      // The tail goes first, while positions still count from the start of the line: "@00O1023B5"
      // becomes "@00O1023", then "1023". With 8 characters there is no checksum, and erasing at
      // the end removes nothing.
      rcvcmd_.erase(n == 10 ? 8 : n);
      rcvcmd_.erase(0, 4);
    } else if (rcvcmd_[3] == 'N') {
      const char* text = RefusalText(std::string_view(rcvcmd_).substr(4, 2));
      // The refusal text replaces the whole line, so "@00N01" turns into its message. An unknown
      // number leaves the line as received.
      if (*text != '\0') rcvcmd_.assign(text);
    }
    return ClsData::NoError;
  }

  std::string_view line_;
  std::string sendcmd_;
  ClsData data_;
  std::string rcvcmd_;
  Code code_ = ClsData::NoError;
};

// --- AnalyzeSendCommand --------------------------------------------------------------------

struct AnalyzeCase {
  int32_t series;
  std::string_view sndcmd;
};

// Runs the library's reading of a sent command or the reference on it. Both fill `setting_` and
// `comment_`, and Result turns five of the setting's fields into text beside the comment.
class Analyze {
 public:
  explicit Analyze(const AnalyzeCase& c) : sndcmd_(c.sndcmd) { data_.setPowerSeries(c.series); }
  void Library() {
    code_ = data_.AnalyzeSendCommand(sndcmd_, setting_, comment_, ClsData::ProtcolTcpIp);
  }
  void Reference() { code_ = Dimmer(); }
  Outcome Result() const {
    char fields[64];
    // Five ints of at most 11 characters with four spaces make 59, so 64 bytes hold them with the
    // terminator.
    std::snprintf(fields, sizeof fields, "%d %d %d %d %d", setting_.mode, setting_.channel,
                  setting_.dimmer, setting_.lightMode, setting_.powerOnOff);
    return {code_, {comment_, fields}};
  }

 private:
  // A dimmer command: three digits on PD3; on PFBR four, or three at 8 bits.
  Code Dimmer() {
    comment_.clear();
    if (sndcmd_.empty() || sndcmd_[0] != '@') return ClsData::InvalidSndCommand;
    std::size_t n = sndcmd_.size();
    while (n > 0 && (sndcmd_[n - 1] == '\r' || sndcmd_[n - 1] == '\n')) --n;
    // The line end is cut off by length alone; `sndcmd_` stays unchanged, so repeated calls read
    // the same command.
    const std::string_view line(sndcmd_.data(), n);
    if (n < 4 || line[3] != 'F') return ClsData::InvalidSndCommand;
    const bool pfbr = data_.powerSeries() == ClsData::PowerSeriesPFBR;
    // On PFBR 8 characters are four digits bare and 10 are four with checksum, as in "@00F1023AC".
    // Lengths 7 and 9 fall to three digits, the 8-bit form.
    const std::size_t width = pfbr && (n == 8 || n == 10) ? 4 : 3;
    const int channel = Digits(line, 1, 2);
    const int level = Digits(line, 4, width);
    // Channels run from 0 to 7, and the upper level follows the width: 1023 for four digits, 255
    // for three. A negative value from Digits is refused here too.
    if (channel < 0 || channel > 7 || level < 0 || level > (width == 4 ? 1023 : 255)) {
      return ClsData::InvalidChDimmer;
    }
    // Filled in before the length and checksum are judged, so a command that fails those still
    // leaves its setting and comment behind.
    setting_.mode = ClsData::ModeDimmer;
    setting_.channel = channel;
    setting_.dimmer = level;
    char buf[64];
    // The label counts channels from 1 and pads the level to the command's width: channel 0 at
    // level 5 with three digits reads "L1 조광 005".
    const int m = std::snprintf(buf, sizeof buf, "L%d 조광 %0*d", channel + 1,
                                static_cast<int>(width), level);
    comment_.assign(buf, static_cast<std::size_t>(m));
    // With three digits, 7 characters are a command without checksum and 9 one with it:
    // "@00F10077" sums to 0x177, which ends in 77. Other lengths are refused.
    if (n == 4 + width) return ClsData::NoError;
    if (n != 6 + width) return ClsData::InvalidSndCommand;
    return ChecksumMatches(line) ? ClsData::NoError : ClsData::InvalidRcvChecksum;
  }

  std::string sndcmd_;
  ClsData data_;
  Setting setting_;
  std::string comment_;
  Code code_ = ClsData::NoError;
};

constexpr int32_t kPd3 = ClsData::PowerSeriesPD3;
constexpr int32_t kPfbr = ClsData::PowerSeriesPFBR;

struct ReplyRow {
  const char* name;
  ReplyCase c;
};

// Checksums worked out apart from the library: the low byte of the byte sum, in hex.
const ReplyRow kReplies[] = {
    {"CheckReceiveCommand PD3 accepted", {kPd3, ClsData::ModeDimmer, "@00OEF\r\n", RefPd3Dimmer}},
    {"CheckReceiveCommand PD3 refused", {kPd3, ClsData::ModeDimmer, "@00N014F\r\n", RefPd3Dimmer}},
    {"CheckReceiveCommand PD3 setting status",
     {kPd3, ClsData::ModeCheckSettingStatus, "@00OF255xS00xL1F1\r\n", RefPd3Status}},
    {"CheckReceiveCommand PFBR accepted",
     {kPfbr, ClsData::ModeDimmer, "@00OEF\r\n", RefPfbrDimmer}},
    {"CheckReceiveCommand PFBR refused",
     {kPfbr, ClsData::ModeDimmer, "@00N014F\r\n", RefPfbrDimmer}},
};

// Runs during static initialisation, before main. `kReplies` stands above it because
// initialisation within one source file goes from top to bottom.
[[maybe_unused]] const bool kRegistered = [] {
  for (const ReplyRow& row : kReplies) RegisterRow<Reply>(row.name, row.c);
  // The reply with its checksum: the bytes of "@00O1023" add up to 0x1B5, hence B5. The refused
  // row below sends the bare six-character form, so both lengths are timed.
  RegisterRow<Query>("CheckReceiveCommand_settingcheck knob value",
                     QueryCase{"@00QV", "@00O1023B5\r\n"});
  RegisterRow<Query>("CheckReceiveCommand_settingcheck refused", QueryCase{"@00QV", "@00N01\r\n"});
  RegisterRow<Analyze>("AnalyzeSendCommand PD3 dimmer", AnalyzeCase{kPd3, "@00F10077\r\n"});
  RegisterRow<Analyze>("AnalyzeSendCommand PFBR dimmer", AnalyzeCase{kPfbr, "@00F1023AC\r\n"});
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
