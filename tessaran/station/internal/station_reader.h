#pragma once

// Turns station text into a Station: the TOML parser reads it, the reader checks every table
// against the model and gathers every problem before throwing, so one run of `station check`
// lists them all.

#include <string>
#include <string_view>

#include "tessaran/station/station.h"

namespace Tessaran {

class StationReader {
 public:
  // Throws StationFileError.
  static Station Read(std::string_view text, std::string source);
};

}  // namespace Tessaran
