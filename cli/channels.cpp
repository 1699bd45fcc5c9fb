/*
 * Turns the text of a channel list into channel numbers in two stages. CheckChannelList can run
 * before the controller is known and tests what needs no station file; ExpandChannels later
 * resolves labels and applies the controller's real channel count. Both sort items by the same
 * label test, so they agree on what is a label and what is a number.
 */
#include "channels.h"

#include <algorithm>
#include <cctype>

#include "options.h"

namespace Tessaran::Cli {
namespace {

std::vector<std::string> Items(const std::string& text) {
  return SplitList(text, "channel list");
}

// A leading letter marks a label, except for the reserved word `all`. The cast is needed because
// isalpha is undefined for negative char values.
bool IsLabel(const std::string& item) {
  return !item.empty() && std::isalpha(static_cast<unsigned char>(item[0])) != 0 && item != "all";
}

// "3" or "3-5", within 1 to `count`.
std::vector<int> Range(const std::string& item, int count) {
  const std::size_t dash = item.find('-');
  const std::string what = "channel";
  if (dash == std::string::npos) return {ParseNumber(item, 1, count, what)};
  // Both ends are checked against `count` before the loop, which bounds the result. `3-5` gives 3,
  // 4, 5 and `3-3` gives just 3.
  const int lo = ParseNumber(item.substr(0, dash), 1, count, what);
  const int hi = ParseNumber(item.substr(dash + 1), 1, count, what);
  if (hi < lo) throw UsageError("channel range '" + item + "' runs backwards");
  std::vector<int> channels;
  for (int ch = lo; ch <= hi; ++ch) channels.push_back(ch);
  return channels;
}

std::vector<int> Label(const std::string& item, const StationController* entry) {
  if (entry != nullptr) {
    if (const auto channel = entry->Channel(item)) return {*channel};
    throw UsageError("controller '" + entry->name + "' has no channel labelled '" + item + "'");
  }
  throw UsageError("channel label '" + item + "' needs a controller of the station file");
}

}  // namespace

void CheckChannelList(const std::string& text) {
  for (const std::string& item : Items(text)) {
    // Called for its exceptions alone; the channels are thrown away.
    if (item != "all" && !IsLabel(item)) Range(item, ClsData::kChannels);
  }
}

std::vector<int> ExpandChannels(const std::string& text, int count,
                                const StationController* entry) {
  std::vector<int> channels;
  for (const std::string& item : Items(text)) {
    std::vector<int> more;
    if (item == "all") {
      for (int ch = 1; ch <= count; ++ch) more.push_back(ch);
    } else {
      more = IsLabel(item) ? Label(item, entry) : Range(item, count);
    }
    for (const int ch : more) {
      // Keeps the first mention of a channel: `3,1-4` gives 3, 1, 2, 4.
      if (std::find(channels.begin(), channels.end(), ch) == channels.end()) channels.push_back(ch);
    }
  }
  return channels;
}

}  // namespace Tessaran::Cli
