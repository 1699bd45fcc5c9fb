/*
 * One table serves both directions, name to series and series to name, so an entry added there is
 * read and written with the same spelling.
 */
#include "tessaran/station/station.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace Tessaran {
namespace {

constexpr std::array<std::pair<const char*, ClsData::PowerType>, 4> kSeries = {{
    {"pd3", ClsData::PowerSeriesPD3},
    {"psb3", ClsData::PowerSeriesPSB3},
    {"pscc", ClsData::PowerSeriesPSCC},
    {"pfbr", ClsData::PowerSeriesPFBR},
}};

}  // namespace

std::optional<ClsData::PowerType> ParseSeriesName(std::string_view name) {
  std::string lower(name);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // non-ASCII bytes become where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [text, series] : kSeries) {
    if (lower == text) return series;
  }
  return std::nullopt;
}

std::string SeriesNameOf(int series) {
  for (const auto& [text, value] : kSeries) {
    if (value == series) return text;
  }
  return "pd3";
}

}  // namespace Tessaran
