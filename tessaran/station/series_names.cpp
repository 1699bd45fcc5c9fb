#include "tessaran/station/internal/series_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace Tessaran::station_internal {
namespace {

constexpr std::array<std::pair<const char*, ClsData::PowerType>, 4> kSeries = {{
    {"pd3", ClsData::PowerSeriesPD3},
    {"psb3", ClsData::PowerSeriesPSB3},
    {"pscc", ClsData::PowerSeriesPSCC},
    {"pfbr", ClsData::PowerSeriesPFBR},
}};

}  // namespace

std::optional<ClsData::PowerType> SeriesByName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [text, series] : kSeries) {
    if (lower == text) return series;
  }
  return std::nullopt;
}

std::string SeriesName(int series) {
  for (const auto& [text, value] : kSeries) {
    if (value == series) return text;
  }
  return "pd3";
}

const char* SeriesChoices() {
  return "pd3, psb3, pscc, pfbr";
}

}  // namespace Tessaran::station_internal
