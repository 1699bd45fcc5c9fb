#pragma once

// How a frame is written on a link (series, TCP/IP or EIA-485 form, checksum, PFBR unit), read
// from Python's keyword arguments. Every reader throws ValueError or TypeError for a value that
// cannot be meant, before anything is built or sent.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include <tessaran/tessaran.h>

namespace Tessaran::Python {

struct LinkSettings {
  ClsData::PowerType series = ClsData::PowerSeriesPD3;
  std::optional<int32_t> eia485Id;  // none: TCP/IP form
  bool checksum = true;
  ClsData::UnitChoice unit = ClsData::_10bit;
};

// "pd3", "psb3", "pscc" or "pfbr", in any case.
ClsData::PowerType ParseSeries(const std::string& name);
std::string SeriesName(ClsData::PowerType series);
// 10 or 8 (bits of a PFBR level).
ClsData::UnitChoice ParseUnit(int bits);
// An EIA-485 ID of 0 to 99, or None.
std::optional<int32_t> ParseEia485Id(const pybind11::object& id);
LinkSettings ParseLink(const std::string& series, const pybind11::object& eia485Id, bool checksum,
                       int unitBits);

// Channels as on the front panel: 1 to 8, or "all"; returned as ClsData's channel number.
int32_t ParseChannel(const pybind11::object& channel);
// ClsData's channel number back in the front panel's terms: 1 to 8, or "all".
pybind11::object ChannelObject(int32_t channel);

void Apply(const LinkSettings& link, ClsData& data);

}  // namespace Tessaran::Python
