#pragma once

// The series as people type them ("pd3", "pfbr"), for the station file and the command.

#include <optional>
#include <string>
#include <string_view>

#include "tessaran/protocol/cls_data.h"

namespace Tessaran::station_internal {

// Case-insensitive; none for a name no series has.
std::optional<ClsData::PowerType> SeriesByName(std::string_view name);

// "pd3" and so on; "pd3" for a value that is no series, as every other value works as PD3.
std::string SeriesName(int series);

// "pd3, psb3, pscc, pfbr", for messages.
const char* SeriesChoices();

}  // namespace Tessaran::station_internal
