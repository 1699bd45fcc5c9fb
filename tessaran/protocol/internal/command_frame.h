#pragma once

// The command frames and their comments as the encoders build them, from plain values, so that
// a caller holding no ClsData builds the very same bytes: ClsData's encoders call these too.

#include <cstdint>
#include <string>
#include <string_view>

#include "tessaran/protocol/cls_data.h"

namespace Tessaran::frame {

// What every frame of one controller takes beside the command.
struct Framing {
  int32_t series = ClsData::PowerSeriesPD3;
  ClsData::ProtcolType protocol = ClsData::ProtcolTcpIp;
  int32_t id = 0;
  bool checksum = true;
  int32_t unit = ClsData::_10bit;
};

// The frame and comment of `command`, whose values are those of its channel (of channel 1 for
// all channels), by the rules of `framing.series`.
ClsData::ErrorCode BuildCommand(const ClsData::CmdSetting& command, const Framing& framing,
                                std::string& strret, std::string& comment);
ClsData::ErrorCode BuildPd3(const ClsData::CmdSetting& command, const Framing& framing,
                            std::string& strret, std::string& comment);
ClsData::ErrorCode BuildPfbr(const ClsData::CmdSetting& command, const Framing& framing,
                             std::string& strret, std::string& comment);

// What a record's encoders read: its framing, and its command with the values of channel `slot`
// (of channel 1 outside 0 to 7).
Framing FramingOf(const ClsData& data);
ClsData::CmdSetting CommandOf(const ClsData& data, int32_t slot);

// The network settings as the builders read them, without copying texts.
struct NetworkValues {
  std::string_view address;
  std::string_view mask;
  std::string_view gateway;
  std::string_view returnAddress;
  int32_t receivePort = 0;
  int32_t returnPort = 0;
};

// The frame and comment that write the network setting `setting` (a CommunicationSettingType).
ClsData::ErrorCode BuildNetwork(int32_t setting, const NetworkValues& values, bool checksum,
                                std::string& strret, std::string& comment);

}  // namespace Tessaran::frame
