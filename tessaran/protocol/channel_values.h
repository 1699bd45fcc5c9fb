#pragma once

/// @file
/// The dimmer, light mode and power state that a ClsData keeps for each of its eight channels,
/// by channel index. ClsData has one property per channel and value (`dimmer`, `dimmer2`, ...
/// `dimmer8`); hosts that pick the channel at run time use these instead of a table of their
/// own.
///
///   Tessaran::SetChannelDimmer(data, 3, 128);          // the same as data.setDimmer4(128)
///   ClsData::CmdSetting s = Tessaran::ChannelValues(data, 3);

#include <cstddef>
#include <cstdint>

#include "tessaran/export.h"
#include "tessaran/protocol/cls_data.h"

namespace Tessaran {

/// Sets the dimmer of channel `index` (0 to 7); an index outside that range sets channel 1's,
/// the property a command for all channels reads.
TESSARAN_API void SetChannelDimmer(ClsData& data, std::size_t index, int32_t value);

/// Sets the light mode of channel `index`, as SetChannelDimmer does.
TESSARAN_API void SetChannelLightMode(ClsData& data, std::size_t index, int32_t value);

/// Sets the power state of channel `index`, as SetChannelDimmer does.
TESSARAN_API void SetChannelPower(ClsData& data, std::size_t index, ClsData::OnOffType value);

/// The dimmer, light mode and power state of channel `index` (channel 1's outside 0 to 7), in
/// a CmdSetting whose mode and channel are left zero.
TESSARAN_API ClsData::CmdSetting ChannelValues(const ClsData& data, std::size_t index);

}  // namespace Tessaran
