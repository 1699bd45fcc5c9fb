// The command builders against snprintf building the same frame and comment.

#include <tessaran/tessaran.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "support/reference.h"
#include "support/row.h"

namespace tessaran_bench {
namespace {

using Tessaran::ClsData;
using Code = ClsData::ErrorCode;
using Builder = Code (ClsData::*)(std::string&, std::string&) const;
using ReferenceFn = Code (*)(const ClsData&, std::string&, std::string&);

// One benchmark row: the member function under test, a setup that puts a ClsData into the state
// the row is about, and the hand-written function that builds the same frame and comment.
struct EncoderCase {
  Builder build;
  void (*setup)(ClsData&);
  ReferenceFn reference;
};

// Setup runs once, in the constructor, so Library and Reference do nothing but build. Both write
// into the same frame_, comment_ and code_, which means Result reports whichever of the two ran
// last. Keeping the strings as members lets assign reuse their storage from one call to the next.
class Encoder {
 public:
  explicit Encoder(const EncoderCase& c) : case_(c) { c.setup(data_); }
  // The parentheses are needed because a call binds tighter than .*, while case_.build is still
  // resolved first.
  void Library() { code_ = (data_.*case_.build)(frame_, comment_); }
  void Reference() { code_ = case_.reference(data_, frame_, comment_); }
  Outcome Result() const { return {code_, {frame_, comment_}}; }

 private:
  EncoderCase case_;
  ClsData data_;
  std::string frame_;
  std::string comment_;
  Code code_ = ClsData::NoError;
};

// Frame body and comment through vsnprintf (the printf family's one engine), then the shared
// frame end. The attribute keeps the format checked at every call.
[[gnu::format(printf, 3, 4)]] void Emit(const ClsData& d, std::string& frame, const char* format,
                                        ...) {
  // The longest body is the combined setting: 71 characters with three-digit address parts and a
  // five-digit port. That leaves room in the 128 bytes for the end FinishFrame adds; its return
  // value is the length copied into frame.
  char buf[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  frame.assign(buf, static_cast<std::size_t>(FinishFrame(buf, n, sizeof buf, d.sumCheckEnable())));
}

// vsnprintf returns the full length even when it cuts the text, so a comment must stay under 256
// bytes for n to be a valid length. Hangul takes three bytes a syllable in UTF-8; the combined
// setting comes to about 120 bytes.
[[gnu::format(printf, 2, 3)]] void Say(std::string& comment, const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  comment.assign(buf, static_cast<std::size_t>(n));
}

// Indexed by lightMode4, whose same number goes into the frame, so the order matters: 5 is sent as
// S05 and reads "600μs". Valid indexes are 0 to 10.
constexpr const char* kLightLabels[] = {"상시 발광", "40μs", "80μs", "120μs", "200μs", "600μs",
                                        "1ms",       "4ms",  "10ms", "20ms",  "40ms"};

// The frame carries the channel counted from 0 and the comment counts from 1: channel 0 at level
// 100 gives "@00F100" and "L1 조광 100".
Code RefPd3Dimmer(const ClsData& d, std::string& frame, std::string& comment) {
  const int ch = d.channel();
  const int level = d.dimmer();
  Emit(d, frame, "@%02dF%03d", ch, level);
  Say(comment, "L%d 조광 %03d", ch + 1, level);
  return ClsData::NoError;
}

Code RefPd3Light(const ClsData& d, std::string& frame, std::string& comment) {
  const int ch = d.channel();
  const int light = d.lightMode4();
  Emit(d, frame, "@%02dS%02d", ch, light);
  Say(comment, "L%d 발광 모드 %s", ch + 1, kLightLabels[light]);
  return ClsData::NoError;
}

// Any value other than TypeOn is written as off, both as the digit 0 and as the word OFF.
Code RefPd3Power(const ClsData& d, std::string& frame, std::string& comment) {
  const int ch = d.channel();
  const bool on = d.powerOnOff() == ClsData::TypeOn;
  Emit(d, frame, "@%02dL%d", ch, on ? 1 : 0);
  Say(comment, "L%d %s", ch + 1, on ? "ON" : "OFF");
  return ClsData::NoError;
}

Code RefPd3Status(const ClsData& d, std::string& frame, std::string& comment) {
  const int ch = d.channel();
  Emit(d, frame, "@%02dM", ch);
  Say(comment, "L%d 설정 상태 확인", ch + 1);
  return ClsData::NoError;
}

// The channel field is fixed at 00, so d serves only to tell Emit whether the checksum is on.
Code RefPd3OverCurrent(const ClsData& d, std::string& frame, std::string& comment) {
  Emit(d, frame, "@00C");
  comment.assign("과전류 확인");
  return ClsData::NoError;
}

// The level has four digits here against three for PD3, so 1023 gives "@00F1023". The channel is
// fixed: 00 in the frame, L1 in the comment.
Code RefPfbrDimmer(const ClsData& d, std::string& frame, std::string& comment) {
  const int level = d.dimmer();
  Emit(d, frame, "@00F%04d", level);
  Say(comment, "L1 조광 %04d", level);
  return ClsData::NoError;
}

Code RefPfbrPower(const ClsData& d, std::string& frame, std::string& comment) {
  const bool on = d.powerOnOff() == ClsData::TypeOn;
  Emit(d, frame, "@00L%d", on ? 1 : 0);
  Say(comment, "L1 %s", on ? "ON" : "OFF");
  return ClsData::NoError;
}

// The trailing space is part of the comment text.
Code RefPfbrKnob(const ClsData& d, std::string& frame, std::string& comment) {
  Emit(d, frame, "@00QV");
  comment.assign("L1 조작 노브 값 ");
  return ClsData::NoError;
}

// The four parts of a dotted address; false when it has no four numbers.
bool ParseDotted(const std::string& s, int (&parts)[4]) {
  const char* p = s.c_str();
  for (int i = 0; i < 4; ++i) {
    // The dot is consumed only before the second to fourth parts; the digit test after it rejects
    // an empty part such as "1..2.3".
    if (i > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    int value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    parts[i] = value;
  }
  return true;
}

Code RefComSetAddress(const ClsData& d, std::string& frame, std::string& comment) {
  int a[4] = {};
  if (!ParseDotted(d.ipAddressSet(), a)) return ClsData::InvalidSndCommand;
  Emit(d, frame, "@00E01%03d.%03d.%03d.%03d", a[0], a[1], a[2], a[3]);
  Say(comment, "IP주소 설정 %03d.%03d.%03d.%03d", a[0], a[1], a[2], a[3]);
  return ClsData::NoError;
}

Code RefComSetCombined(const ClsData& d, std::string& frame, std::string& comment) {
  int a[4] = {};
  int m[4] = {};
  int g[4] = {};
  if (!ParseDotted(d.ipAddressSet(), a) || !ParseDotted(d.subNetMask(), m) ||
      !ParseDotted(d.defaultGateway(), g)) {
    return ClsData::InvalidSndCommand;
  }
  const int port = d.receivePortNo();
  // Four settings in one frame, separated by CR LF, with "@00" only before the first. The port
  // (E04) comes ahead of the gateway (E03), and the comment below keeps that order, so both
  // argument lists must match it.
  Emit(d, frame,
       "@00E01%03d.%03d.%03d.%03d\r\nE02%03d.%03d.%03d.%03d\r\nE04%05d\r\nE03%03d.%03d.%03d.%03d",
       a[0], a[1], a[2], a[3], m[0], m[1], m[2], m[3], port, g[0], g[1], g[2], g[3]);
  Say(comment,
      "IP 주소%03d.%03d.%03d.%03d\r\n서브넷 마스크%03d.%03d.%03d.%03d\r\n수신 포트%05d\r\n"
      "기본 게이트웨이 %03d.%03d.%03d.%03d",
      a[0], a[1], a[2], a[3], m[0], m[1], m[2], m[3], port, g[0], g[1], g[2], g[3]);
  return ClsData::NoError;
}

constexpr Builder kSend = &ClsData::MakeSendCommand;
constexpr Builder kComSet = &ClsData::MakeSendCommandComSet;

// Setups change only what their row needs and leave the rest at the ClsData defaults. This one
// sets neither series, mode nor channel, so the row depends on those defaults.
void Pd3Dimmer(ClsData& d) {
  d.setDimmer(100);
}
void Pd3Light(ClsData& d) {
  d.setMode(ClsData::ModeLight);
  d.setChannel(ClsData::Ch4);
  d.setLightMode4(5);
}
void Pd3Power(ClsData& d) {
  d.setMode(ClsData::ModePowerOnOff);
}
void Pd3Status(ClsData& d) {
  d.setMode(ClsData::ModeCheckSettingStatus);
}
void Pd3OverCurrent(ClsData& d) {
  d.setMode(ClsData::ModeCheckOverCurrent);
}
void PfbrDimmer(ClsData& d) {
  d.setPowerSeries(ClsData::PowerSeriesPFBR);
  d.setDimmer(1023);
}
void PfbrPower(ClsData& d) {
  d.setPowerSeries(ClsData::PowerSeriesPFBR);
  d.setMode(ClsData::ModePowerOnOff);
}
void PfbrKnob(ClsData& d) {
  d.setPowerSeries(ClsData::PowerSeriesPFBR);
  d.setMode(ClsData::ModeKnobStatus);
}
// The address itself is left as ClsData holds it; the reference parses the same ipAddressSet()
// value.
void ComSetAddress(ClsData& d) {
  d.setCommunicationSetting(ClsData::IpAddress);
}
void ComSetCombined(ClsData& d) {
  d.setCommunicationSetting(ClsData::IpSubnetGateWay);
}

struct Row {
  const char* name;
  EncoderCase c;
};

// Each reference has the format of one command written out, so the builder, setup and reference in
// a row must all stand for the same command.
const Row kRows[] = {
    {"MakeSendCommand PD3 dimmer", {kSend, Pd3Dimmer, RefPd3Dimmer}},
    {"MakeSendCommand PD3 light mode", {kSend, Pd3Light, RefPd3Light}},
    {"MakeSendCommand PD3 power", {kSend, Pd3Power, RefPd3Power}},
    {"MakeSendCommand PD3 setting status", {kSend, Pd3Status, RefPd3Status}},
    {"MakeSendCommand PD3 over-current", {kSend, Pd3OverCurrent, RefPd3OverCurrent}},
    {"MakeSendCommand PFBR dimmer", {kSend, PfbrDimmer, RefPfbrDimmer}},
    {"MakeSendCommand PFBR power", {kSend, PfbrPower, RefPfbrPower}},
    {"MakeSendCommand PFBR knob query", {kSend, PfbrKnob, RefPfbrKnob}},
    {"MakeSendCommandComSet IP address", {kComSet, ComSetAddress, RefComSetAddress}},
    {"MakeSendCommandComSet all four", {kComSet, ComSetCombined, RefComSetCombined}},
};

// The lambda runs during static initialization, which registers the rows before main starts; the
// bool exists only to trigger it.
[[maybe_unused]] const bool kRegistered = [] {
  for (const Row& row : kRows) RegisterRow<Encoder>(row.name, row.c);
  return true;
}();

}  // namespace
}  // namespace tessaran_bench
