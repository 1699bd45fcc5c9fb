/*
 * Loads a station file and answers lookups on the result. Load() reads the bytes and hands them to
 * Parse(), which leaves the checking to StationReader; Find() only picks a path and opens nothing.
 * An unreadable file is reported as a StationFileError too, so callers handle it like bad content.
 * The lookups by name return pointers into the Station, valid no longer than it is.
 */
#include "tessaran/station/station.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tessaran/station/internal/station_reader.h"
#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

std::string JoinLines(const std::vector<StationProblem>& problems) {
  std::string text;
  for (const StationProblem& p : problems) {
    if (!text.empty()) text += '\n';
    text += p.ToString();
  }
  return text;
}

template <class T>
const T* ByName(const std::vector<T>& items, std::string_view name) {
  for (const T& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

std::string Environment(const char* name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the library never sets the environment.
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string StationProblem::ToString() const {
  return file + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
         message;
}

// The base is built before problems_, so JoinLines() reads the vector before the move empties it.
StationFileError::StationFileError(std::vector<StationProblem> problems)
    : std::runtime_error(JoinLines(problems)), problems_(std::move(problems)) {}

std::optional<int> StationController::Channel(std::string_view text) const {
  // Labels come first, so a label spelled like a number wins over that channel number.
  for (const StationLabel& label : labels) {
    if (label.name == text) return label.channel;
  }
  const auto number = text::ParseInt32(std::string(text));
  if (number && *number >= 1 && *number <= channelCount()) return *number;
  return std::nullopt;
}

int StationController::channelCount() const noexcept {
  return options.series == ClsData::PowerSeriesPFBR ? 1 : ClsData::kChannels;
}

int StationController::maxLevel() const noexcept {
  // The unit counts for PFBR alone: another series set to 10 bits still stops at 255.
  const bool wide = options.series == ClsData::PowerSeriesPFBR && options.unit == ClsData::_10bit;
  return wide ? 1023 : 255;
}

Station Station::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // An empty file passes: inserting no characters sets failbit on `text`, not on `in`, so Parse()
  // gets empty text.
  if (!in || in.bad()) {
    throw StationFileError({{file.string(), {}, "cannot read the station file"}});
  }
  return Parse(text.str(), file.string());
}

Station Station::Parse(std::string_view text, std::string source) {
  return StationReader::Read(text, std::move(source));
}

std::optional<std::filesystem::path> Station::Find(const std::string& given) {
  if (!given.empty()) return given;
  if (const std::string env = Environment("TESSARAN_STATION"); !env.empty()) return env;
  // With `ec`, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file("tessaran.toml", ec)) return "tessaran.toml";
  std::filesystem::path config = Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is treated like an unset one: "conf" with HOME "/home/u" gives
  // /home/u/.config/tessaran/station.toml.
  if (config.empty() || config.is_relative()) {
    const std::string home = Environment("HOME");
    if (home.empty()) return std::nullopt;
    config = std::filesystem::path(home) / ".config";
  }
  const std::filesystem::path file = config / "tessaran" / "station.toml";
  if (std::filesystem::is_regular_file(file, ec)) return file;
  return std::nullopt;
}

const StationController* Station::FindController(std::string_view name) const noexcept {
  return ByName(controllers_, name);
}

const StationRecipe* Station::FindRecipe(std::string_view name) const noexcept {
  return ByName(recipes_, name);
}

const StationTable* Station::Table(std::string_view name) const noexcept {
  // The map's std::less<> compares the string_view directly; building a std::string key could
  // throw inside this noexcept function.
  const auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

}  // namespace Tessaran
