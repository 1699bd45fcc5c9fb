// AnalyzeSendCommand on any command line, for both tables and every protocol. Besides taking
// anything, the analyser must leave the caller's setting alone where it refuses a line, write
// only the fields of the command it read, and read back what the encoder builds from it.

#include <tessaran/tessaran.h>

#include <string>

#include "fuzz/cases.h"

namespace {

using Tessaran::ClsData;
using Setting = ClsData::CmdSetting;
using namespace tessaran_fuzz;

// Each field gets its own negative marker, outside the ranges checked below, so a write shows in
// whichever field it lands. A valid-looking start such as 0 would hide an analyser that writes 0.
const Setting kUntouched{-101, -102, -103, -104, static_cast<ClsData::OnOffType>(-105)};
const std::string kStale = "\x01stale";

// Acts as an allow-list: a result code the analyser newly returns fails the harness until it is
// added here.
bool KnownResult(ClsData::ErrorCode code) {
  switch (code) {
    case ClsData::NoError:
    case ClsData::NoData:
    case ClsData::InvalidSndCommand:
    case ClsData::InvalidChDimmer:
    case ClsData::InvalidChFlash:
    case ClsData::InvalidRcvChecksum:
      return true;
    default:
      return false;
  }
}

// The fields a command of `s.mode` may write hold values of their kind; the others are as the
// caller left them.
void RequireOnlyItsFields(const Setting& s, bool pfbr, const std::string& line) {
  const Setting& u = kUntouched;
  // An unwritten channel passes because the network-settings row reads as a dimmer command without
  // one. Channels count from 0 here, so 7 is the eighth; ChAll is accepted only for power
  // commands.
  const bool channelOk = s.channel == u.channel || (s.channel >= 0 && s.channel <= 7);
  switch (s.mode) {
    case ClsData::ModeDimmer:
      Require(channelOk && s.lightMode == u.lightMode && s.powerOnOff == u.powerOnOff,
              "a dimmer command writes channel and level only", line);
      // The upper limit follows the series: 1023 passes for PFBR but fails for the others, which
      // stop at 255. A level still at its marker passes too.
      Require(s.dimmer == u.dimmer || (s.dimmer >= 0 && s.dimmer <= (pfbr ? 1023 : 255)),
              "a level read is in range", line);
      break;
    case ClsData::ModeLight:
      Require(!pfbr && channelOk && s.dimmer == u.dimmer && s.powerOnOff == u.powerOnOff,
              "a light-mode command writes channel and light mode only", line);
      Require(s.lightMode >= ClsData::Always && s.lightMode <= ClsData::_40ms,
              "a light mode read is in range", line);
      break;
    case ClsData::ModePowerOnOff:
      // Unlike the dimmer case, the channel must have been written, and ChAll counts as one.
      Require(s.channel >= 0 && s.channel <= ClsData::ChAll && s.dimmer == u.dimmer &&
                  s.lightMode == u.lightMode,
              "a power command writes channel and state only", line);
      Require(s.powerOnOff == ClsData::TypeOn || s.powerOnOff == ClsData::TypeOff,
              "a power state read is on or off", line);
      break;
    case ClsData::ModeCheckSettingStatus:
      Require(!pfbr && s.channel >= 0 && s.channel <= 7 && s.dimmer == u.dimmer &&
                  s.lightMode == u.lightMode && s.powerOnOff == u.powerOnOff,
              "a status query writes its channel only", line);
      break;
    case ClsData::ModeCheckOverCurrent:
    case ClsData::ModeInitAllChannel:
      Require(!pfbr && s.channel == u.channel && s.dimmer == u.dimmer &&
                  s.lightMode == u.lightMode && s.powerOnOff == u.powerOnOff,
              "a controller-wide command writes its mode only", line);
      break;
    default:
      // Also reached when some field was written but the mode was not, since the mode marker
      // matches no case.
      Fail("a line read gives a mode of the tables", line);
  }
}

// The encoder's frame for what the analyser read, without checksum or ID.
std::string Encode(const Setting& s, const AnalyzeCase& c, std::string& comment) {
  // Starts from a fresh record and copies in only what the mode needs, so markers left in the
  // other fields of `s` never reach the encoder.
  ClsData enc;
  enc.setPowerSeries(c.series);
  enc.setProtcol(static_cast<ClsData::ProtcolType>(c.protcol));
  enc.setSumCheckEnable(false);
  enc.setUnit(ClsData::_10bit);
  enc.setMode(s.mode);
  // These two modes leave `s.channel` at its marker, so 0 is passed in its place.
  const bool ownChannel =
      s.mode != ClsData::ModeCheckOverCurrent && s.mode != ClsData::ModeInitAllChannel;
  enc.setChannel(ownChannel ? s.channel : 0);
  using Setter = void (ClsData::*)(int32_t);
  // Member pointers in channel order, so the zero-based channel picks the setter: channel 3 gives
  // setDimmer4.
  static constexpr Setter kDimmers[] = {
      &ClsData::setDimmer,  &ClsData::setDimmer2, &ClsData::setDimmer3, &ClsData::setDimmer4,
      &ClsData::setDimmer5, &ClsData::setDimmer6, &ClsData::setDimmer7, &ClsData::setDimmer8};
  static constexpr Setter kLights[] = {&ClsData::setLightMode,  &ClsData::setLightMode2,
                                       &ClsData::setLightMode3, &ClsData::setLightMode4,
                                       &ClsData::setLightMode5, &ClsData::setLightMode6,
                                       &ClsData::setLightMode7, &ClsData::setLightMode8};
  // All channels, and every PFBR command, use channel 1's values.
  const bool pfbr = c.series == ClsData::PowerSeriesPFBR;
  // The caller must keep out a dimmer command whose channel is still the marker: outside PFBR, the
  // negative number would become a huge index past the eight entries.
  const auto index =
      static_cast<std::size_t>(pfbr || !ownChannel || s.channel >= ClsData::ChAll ? 0 : s.channel);
  if (s.mode == ClsData::ModeDimmer) (enc.*kDimmers[index])(s.dimmer);
  if (s.mode == ClsData::ModeLight) (enc.*kLights[index])(s.lightMode);
  // All eight states get the same value, so the frame comes out right whichever channel, or ChAll,
  // the command names.
  if (s.mode == ClsData::ModePowerOnOff) {
    enc.setPowerOnOff(s.powerOnOff);
    enc.setPowerOnOff2(s.powerOnOff);
    enc.setPowerOnOff3(s.powerOnOff);
    enc.setPowerOnOff4(s.powerOnOff);
    enc.setPowerOnOff5(s.powerOnOff);
    enc.setPowerOnOff6(s.powerOnOff);
    enc.setPowerOnOff7(s.powerOnOff);
    enc.setPowerOnOff8(s.powerOnOff);
  }
  std::string frame;
  Require(enc.MakeSendCommand(frame, comment) == ClsData::NoError,
          "the encoder builds what the analyser read", frame);
  return frame;
}

// Takes the analyser's result through the encoder and back through the analyser, then compares
// settings and comments. `record` must have the series of `c`, because the analyser takes the
// series from the record and only the protocol as an argument.
void RequireRoundTrip(const Setting& read, const std::string& readComment, const AnalyzeCase& c,
                      const ClsData& record, const std::string& line) {
  std::string encoderComment;
  const std::string frame = Encode(read, c, encoderComment);
  // Starting from the same markers as the first read lets the full comparison below also prove
  // that both reads left the same fields alone.
  Setting again = kUntouched;
  std::string againComment;
  const auto code = record.AnalyzeSendCommand(frame, again, againComment,
                                              static_cast<ClsData::ProtcolType>(c.protcol));
  Require(code == ClsData::NoError, "the encoder's frame is read back", line);
  Require(againComment == encoderComment, "reading back gives the encoder's comment", line);
  if (c.series == ClsData::PowerSeriesPFBR) {
    // PFBR frames always name channel field "00", so only mode and value survive.
    Require(again.mode == read.mode && again.dimmer == read.dimmer &&
                again.powerOnOff == read.powerOnOff,
            "a PFBR command survives encoding", line);
    // Leaves before the last two checks, as the channel lost in the frame may differ from the one
    // first read.
    return;
  }
  Require(again == read, "a command survives encoding", line);
  Require(readComment == encoderComment, "the analyser explains as the encoder does", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  // The choice bytes must be taken before Rest(), which hands over what remains as the command
  // line.
  const AnalyzeCase c = AnalyzeCase::Read(in);
  const std::string line = in.Rest();

  ClsData record;
  record.setPowerSeries(c.series);
  Setting s = kUntouched;
  std::string comment = kStale;
  const auto code =
      record.AnalyzeSendCommand(line, s, comment, static_cast<ClsData::ProtcolType>(c.protcol));
  const bool pfbr = c.series == ClsData::PowerSeriesPFBR;

  Require(KnownResult(code), "the result is one the analyser documents", line);
  Require(comment != kStale && IsValidUtf8(comment), "the comment is written, valid UTF-8", line);
  // Comparing the two truths checks both directions: an empty line must give NoData, and a line
  // with content must not.
  Require((code == ClsData::NoData) == line.empty(), "NoData exactly for an empty line", line);
  if (code == ClsData::NoData) Require(comment == "전송 데이터 없음", "no data is said", line);
  const bool touched = !(s == kUntouched);
  // InvalidSndCommand and InvalidRcvChecksum are not listed, so they may come with fields written;
  // those fields still go through RequireOnlyItsFields.
  if (code == ClsData::NoData || code == ClsData::InvalidChDimmer ||
      code == ClsData::InvalidChFlash) {
    Require(!touched, "a refused line leaves the setting alone", line);
  }
  if (code == ClsData::InvalidRcvChecksum) {
    Require(comment == "전송 체크섬 오류", "a checksum error says so", line);
  }
  // With nothing written the mode is still its marker, which RequireOnlyItsFields would report as
  // a failure.
  if (!touched) return 0;
  RequireOnlyItsFields(s, pfbr, line);
  // The network-settings row writes the mode alone and reads nothing back.
  const bool networkRow = s.mode == ClsData::ModeDimmer && s.channel == kUntouched.channel;
  // Skipping the network row also keeps its marker channel away from the setter index in Encode.
  if (code == ClsData::NoError && !networkRow) {
    Require(!comment.empty(), "a command read is explained", line);
    RequireRoundTrip(s, comment, c, record, line);
  }
  return 0;
}
