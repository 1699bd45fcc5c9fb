/*
 * Checks the Python arguments that decide how frames are written and converts them to ClsData's
 * terms. ParseLink gathers the separate readers into a LinkSettings, which Apply later copies into
 * a ClsData. ParseChannel and ChannelObject are each other's inverse between panel numbers and
 * ClsData's.
 */
#include "link_settings.h"

#include <tessaran/station/station.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace py = pybind11;

namespace Tessaran::Python {
namespace {

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII text.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

ClsData::PowerType ParseSeries(const std::string& name) {
  if (const auto series = ParseSeriesName(name)) return *series;
  throw py::value_error("series must be 'pd3', 'psb3', 'pscc' or 'pfbr', not '" + name + "'");
}

std::string SeriesName(ClsData::PowerType series) {
  return SeriesNameOf(series);
}

ClsData::UnitChoice ParseUnit(int bits) {
  if (bits == 10) return ClsData::_10bit;
  if (bits == 8) return ClsData::_8bit;
  throw py::value_error("unit must be 10 or 8 (bits of a PFBR level), not " + std::to_string(bits));
}

std::optional<int32_t> ParseEia485Id(const py::object& id) {
  if (id.is_none()) return std::nullopt;
  // bool is tested separately because Python counts it as an int; True would otherwise become ID
  // 1.
  if (!py::isinstance<py::int_>(id) || py::isinstance<py::bool_>(id)) {
    throw py::type_error("eia485_id must be an int from 0 to 99 or None");
  }
  const long value = id.cast<long>();
  if (value < 0 || value > 99) {
    throw py::value_error("eia485_id must be from 0 to 99, not " + std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

LinkSettings ParseLink(const std::string& series, const py::object& eia485Id, bool checksum,
                       int unitBits) {
  // Braces evaluate from left to right, so with several bad arguments the series is reported
  // first.
  return {ParseSeries(series), ParseEia485Id(eia485Id), checksum, ParseUnit(unitBits)};
}

int32_t ParseChannel(const py::object& channel) {
  if (py::isinstance<py::str>(channel) && Lower(channel.cast<std::string>()) == "all") {
    return ClsData::ChAll;
  }
  if (py::isinstance<py::int_>(channel) && !py::isinstance<py::bool_>(channel)) {
    const long value = channel.cast<long>();
    // Panel channels start at 1 and ClsData's at 0, so 1 becomes 0 and 8 becomes 7. Numbers
    // outside the range fall through to the error below.
    if (value >= 1 && value <= ClsData::kChannels) return static_cast<int32_t>(value - 1);
  }
  throw py::value_error("channel must be 1 to 8 or 'all', not " +
                        py::repr(channel).cast<std::string>());
}

py::object ChannelObject(int32_t channel) {
  if (channel == ClsData::ChAll) return py::str("all");
  return py::int_(channel + 1);
}

void Apply(const LinkSettings& link, ClsData& data) {
  data.setPowerSeries(link.series);
  // Whether an ID is present chooses the form, not its value: 0 is a valid EIA-485 ID. Without one
  // the ID setting is written as 0.
  data.setProtcol(link.eia485Id ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp);
  data.setIdSetting(link.eia485Id.value_or(0));
  data.setSumCheckEnable(link.checksum);
  data.setUnit(link.unit);
}

}  // namespace Tessaran::Python
