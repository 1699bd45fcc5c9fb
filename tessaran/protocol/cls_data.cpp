/*
 * Gives ClsData its defaults and its reset, picks the command encoder by series, and turns a
 * record into the plain values that frame building takes. The constructor and Init() share one
 * routine for the defaults, and Init() then resets the remaining channels as well. FramingOf() and
 * CommandOf() copy a record's properties out, and BuildCommand() works from such copies alone,
 * without the record.
 */
#include "tessaran/protocol/cls_data.h"

#include "tessaran/protocol/channel_values.h"
#include "tessaran/protocol/internal/command_frame.h"
#include "tessaran/protocol/internal/frame.h"

namespace Tessaran {

// A reset setting does not equal a newly made one: the power state is TypeOn here but TypeOff in a
// new CmdSetting.
void ClsData::CmdSetting::initSetting() {
  mode = 0;
  channel = 0;
  dimmer = 0;
  lightMode = 0;
  powerOnOff = TypeOn;
}

// Line numbers restart at 1 here, although a new SessionSetting holds 0.
void ClsData::SessionSetting::initSetting() {
  lineno = 1;
  protcol = ProtcolTcpIp;
  ip_id.clear();
  rcvport_comport.clear();
  sndcommand.clear();
  comment.clear();
  interval = 0;
  datetimedata.clear();
  rcvcommand.clear();
  commandresult.clear();
}

ClsData::ClsData() {
  StoreCommonDefaults();
}

// The per-channel setters without a digit reach channel 1 only, so after construction channels 2
// to 8 still hold their zero initialisers, which means TypeOff for power. Text properties are
// assigned too, so no other thread may be using them during Init().
void ClsData::StoreCommonDefaults() {
  setPowerSeries(PowerSeriesPD3);
  setSumCheckEnable(true);
  setProtcol(ProtcolTcpIp);
  setIpAddress("192.168.0.16");
  setTerminalIp("192.168.0.2");
  setPortNo(40001);
  setComPort(1);
  setIdSetting(0);
  setIpAddressSet("192.168.0.2");
  setSubNetMask("255.255.255.0");
  setReceivePortNo(40001);
  setDefaultGateway("192.168.0.1");
  setReturnIpAddress("192.168.0.16");
  setReturnPortNo(30001);
  setMode(ModeDimmer);
  setChannel(Ch1);
  setDimmer(0);
  setLightMode(Always);
  setPowerOnOff(TypeOn);
  setInterval(1000);
  setDataActiveLine(1);
  setDataActiveSet(TypeOverWrite);
  setCountUnlimited(false);
  setCountSelect(1);
  setSessionKeepOpen(false);
}

void ClsData::Init() {
  StoreCommonDefaults();
  // Only a reset touches channels 2 to 8: a new record leaves their power state off.
  for (int i = 1; i < kChannels; ++i) {
    // The loop starts at 1 because slot 0 was set just above. Each store is independent, so a
    // concurrent reader may see some channels reset and others not yet.
    dimmers_[i].store(0, std::memory_order_relaxed);
    lightModes_[i].store(Always, std::memory_order_relaxed);
    powerOnOffs_[i].store(TypeOn, std::memory_order_relaxed);
  }
}

std::string ClsData::GetChecksum(std::string_view strcom) {
  return frame::Checksum(strcom);
}

ClsData::ErrorCode ClsData::MakeSendCommand(std::string& strret, std::string& comment) const {
  if (powerSeries() == PowerSeriesPFBR) return MakeSendCommandPFBR(strret, comment);
  return MakeSendCommandPSB3_PSCC_PD3(strret, comment);
}

namespace frame {

// Makes the same choice as MakeSendCommand(), but from framing.series; a series with its own
// frames needs a branch in both.
ClsData::ErrorCode BuildCommand(const ClsData::CmdSetting& command, const Framing& framing,
                                std::string& strret, std::string& comment) {
  if (framing.series == ClsData::PowerSeriesPFBR) {
    return BuildPfbr(command, framing, strret, comment);
  }
  return BuildPd3(command, framing, strret, comment);
}

// Values are matched to Framing's members by position. Several of these getters return int32_t, so
// a swap among them could compile unnoticed.
Framing FramingOf(const ClsData& data) {
  return {data.powerSeries(), data.protcol(), data.idSetting(), data.sumCheckEnable(), data.unit()};
}

// The slot picks whose values are copied, while the channel comes from the record. With slot 8 and
// channel ChAll, the result names all channels and carries channel 1's power state.
ClsData::CmdSetting CommandOf(const ClsData& data, int32_t slot) {
  // A negative slot turns into one far outside the channels, hence channel 1's.
  ClsData::CmdSetting s = ChannelValues(data, static_cast<std::size_t>(slot));
  // ChannelValues() leaves mode and channel zero, which would read as a dimmer command for channel
  // 1.
  s.mode = data.mode();
  s.channel = data.channel();
  return s;
}

}  // namespace frame

std::string_view ToString(ClsData::ErrorCode code) {
  // Names stand at the index equal to their enum value, so Timeout (8) is the ninth; a new code
  // must keep that order.
  static constexpr std::string_view kNames[] = {"NoError",
                                                "InvalidChDimmer",
                                                "InvalidChFlash",
                                                "InvalidChCheckStatus",
                                                "InvalidRcvLength",
                                                "InvalidRcvCommand",
                                                "InvalidRcvChecksum",
                                                "InvalidRcvOutRange",
                                                "Timeout",
                                                "NoData",
                                                "InvalidSndCommand"};
  const auto index = static_cast<std::size_t>(code);
  // The sign is tested on the code itself, since the cast turns a negative value into a huge
  // index. Code 11 is just past the last name and gives "unknown".
  return code >= 0 && index < std::size(kNames) ? kNames[index] : "unknown";
}

}  // namespace Tessaran
