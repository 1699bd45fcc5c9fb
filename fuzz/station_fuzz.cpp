// The station reader on any text: it gives a valid station or problems with places, never
// anything else, and a station it gives holds what its rules promise.

#include <tessaran/tessaran.h>

#include <string>

#include "fuzz/fuzz_support.h"

namespace {

using namespace tessaran_fuzz;

void CheckStation(const Tessaran::Station& s, const std::string& text) {
  Require(!s.controllers().empty(), "a station has a controller", text);
  for (const Tessaran::StationController& c : s.controllers()) {
    // Comparing addresses, not names, is what shows uniqueness: of two controllers with one name,
    // the lookup can return only one, and the other would fail here.
    Require(s.FindController(c.name) == &c, "names are unique", text);
    Require(static_cast<bool>(Tessaran::ParseAddress(c.address)), "addresses read", text);
    Require(c.options.writesPerCommand >= 1 && c.options.writesPerCommand <= 10, "writes", text);
    for (const Tessaran::StationLabel& l : c.labels) {
      // Two labels of one name on different channels would fail for one of them, since the lookup
      // gives a single channel for the name.
      Require(c.Channel(l.name) == l.channel, "a label names its channel", text);
      Require(l.channel >= 1 && l.channel <= c.channelCount(), "labels in range", text);
    }
  }
  for (const Tessaran::StationRecipe& r : s.recipes()) {
    for (const Tessaran::StationLevel& l : r.levels) {
      const Tessaran::StationController* c = s.FindController(l.controller);
      // This must come before the next two checks, which read the limits through c. The limits are
      // those of the controller named, so a level allowed on one may be out of range on another.
      Require(c != nullptr, "a recipe names controllers of the station", text);
      Require(l.level >= 0 && l.level <= c->maxLevel(), "levels in range", text);
      Require(l.channel >= 1 && l.channel <= c->channelCount(), "channels in range", text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The size is passed along, so zero bytes stay in the text and do not end it.
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Only StationFileError is an accepted way to refuse a text. Any other exception leaves this
  // function and ends the run as a failure.
  try {
    CheckStation(Tessaran::Station::Parse(text, "fuzz.toml"), text);
  } catch (const Tessaran::StationFileError& e) {
    Require(!e.problems().empty(), "an error has a problem", text);
    for (const Tessaran::StationProblem& p : e.problems()) {
      // Lines and columns count from 1, so a place left at 0 fails.
      Require(p.place.line >= 1 && p.place.column >= 1, "every problem has its place", text);
      Require(!p.message.empty(), "every problem says what it is", text);
    }
  }
  return 0;
}
