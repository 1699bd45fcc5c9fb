#pragma once
/// @class Tessaran::Station
/// Tessaran::Station: the controllers of one station by name, read from a TOML file, so that the
/// command, a host program, the Python module and a gateway all address them the same way.
///
/// @code
/// name = "line-a"                      # optional: the station's own name
///
/// [controllers.line1]
/// address = "tcp://127.0.0.1:40001"    # any address text (address.h), "#ID" for EIA-485
/// series = "pd3"                       # pd3 (default), psb3, pscc, pfbr
/// checksum = true                      # default true
/// unit = 10                            # pfbr only: 8 or 10 bits (default 10)
/// connect_timeout_ms = 3000            # defaults as in ControllerOptions
/// reply_timeout_ms = 1000
/// writes = 3                           # writes per command, 1 to 10
/// channels = { ring = 1, coax = 2 }    # optional labels, channel 1 to 8
///
/// [recipes.inspect]                    # levels per channel (label or number) per controller
/// line1 = { ring = 120, 3 = 40 }
///
/// [gateway]                            # optional, for a gateway that serves the station
/// listen = "127.0.0.1:8640"
/// token = "..."                        # needed for every write through the gateway
/// open_reads = true                    # reads need no token (default true)
/// @endcode
///
/// Any other top-level table is kept as it is (Table()), for tools with settings of their own.
///
/// Load() and Parse() check the whole file and throw StationFileError listing every problem,
/// each with its line and column; a Station that exists is valid. A Station is a plain value:
/// copy it freely, read it from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessaran/controller/address.h"
#include "tessaran/controller/controller.h"
#include "tessaran/export.h"

namespace Tessaran {

/// The series as people write them: "pd3", "psb3", "pscc" or "pfbr", in any letter case;
/// nothing for another name.
TESSARAN_API std::optional<ClsData::PowerType> ParseSeriesName(std::string_view name);

/// "pd3", "psb3", "pscc" or "pfbr"; "pd3" for any other value, which works as PD3.
TESSARAN_API std::string SeriesNameOf(int series);

/// Where something stands in a station file: line and column from 1 (0 when not from a file).
struct TESSARAN_API StationPlace {
  int line = 0;    ///< from 1
  int column = 0;  ///< from 1
};

/// One problem with a station file.
struct TESSARAN_API StationProblem {
  std::string file;    ///< the file as given, or the source name given to Parse()
  StationPlace place;  ///< where the problem is
  std::string
      message;  ///< e.g. "controller 'line1': series 'pd9' is none of pd3, psb3, pscc, pfbr"
  /// "file:LINE:COLUMN: message", as compilers write it.
  [[nodiscard]] std::string ToString() const;
};

/// Thrown by Station::Load() and Station::Parse(): every problem found, in file order; what()
/// is their lines joined.
class TESSARAN_API StationFileError : public std::runtime_error {
 public:
  /// Needs at least one problem.
  explicit StationFileError(std::vector<StationProblem> problems);
  /// Every problem found, in file order.
  [[nodiscard]] const std::vector<StationProblem>& problems() const noexcept { return problems_; }

 private:
  std::vector<StationProblem> problems_;
};

/// A channel label: "ring" for channel 1.
struct TESSARAN_API StationLabel {
  std::string name;  ///< the label
  int channel = 1;   ///< 1 to 8
};

/// One controller of the station.
struct TESSARAN_API StationController {
  std::string name;           ///< its name in the file ("line1")
  std::string address;        ///< the address text as written
  Address where;              ///< the address as read
  ControllerOptions options;  ///< link, series, checksum, unit and timing, ready for a Controller
  std::vector<StationLabel> labels;  ///< channel labels, in channel order
  StationPlace place;                ///< where its table begins
  /// The channel that `text` names: a label, or a number from 1 to the series' channels.
  [[nodiscard]] std::optional<int> Channel(std::string_view text) const;
  /// The channels the series has: 8, or 1 for PFBR.
  [[nodiscard]] int channelCount() const noexcept;
  /// The highest level the series takes: 255, or 1023 for 10-bit PFBR.
  [[nodiscard]] int maxLevel() const noexcept;
};

/// One level of a recipe.
struct TESSARAN_API StationLevel {
  std::string controller;  ///< the controller's name
  int channel = 1;         ///< 1 to 8
  int level = 0;           ///< within the controller's range
  StationPlace place;      ///< where it is written
};

/// A named set of levels, applied together.
struct TESSARAN_API StationRecipe {
  std::string name;                  ///< its name in the file
  std::vector<StationLevel> levels;  ///< in controller order, then channel order
  StationPlace place;                ///< where its table begins
};

/// The optional [gateway] table.
struct TESSARAN_API StationGateway {
  std::string listen = "127.0.0.1:8640";  ///< host:port to listen on
  std::optional<std::string> token;       ///< the token every write needs, when set
  bool openReads = true;                  ///< whether reads need no token
  StationPlace place;                     ///< where the table begins
};

/// A value of a table the model does not know (Station::Table()).
struct TESSARAN_API StationValue {
  std::variant<bool, int64_t, double, std::string> value;  ///< as written
  StationPlace place;                                      ///< where it is written
};

/// A table the model does not know: its values by dotted key ("tls.cert"); the items of an
/// array are numbered from 0 ("hosts.0").
struct TESSARAN_API StationTable {
  std::map<std::string, StationValue> values;  ///< by dotted key
  StationPlace place;                          ///< where the table begins
};

class TESSARAN_API Station {
 public:
  /// Reads and checks a station file; throws StationFileError (a file that cannot be read is
  /// one problem at 0:0).
  static Station Load(const std::filesystem::path& file);
  /// Checks station text; `source` names it in problems.
  static Station Parse(std::string_view text, std::string source = "station");
  /// The station file to use: `given` when not empty, else $TESSARAN_STATION, else the file
  /// `tessaran.toml` of the working folder, else `$XDG_CONFIG_HOME/tessaran/station.toml`
  /// (`~/.config` when unset); the first two whether or not they exist, the others only when
  /// they do.
  static std::optional<std::filesystem::path> Find(const std::string& given = "");

  /// The top-level `name`, or empty.
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  /// The file it was read from (the source name for Parse()).
  [[nodiscard]] const std::string& source() const noexcept { return source_; }
  /// Every controller, in file order.
  [[nodiscard]] const std::vector<StationController>& controllers() const noexcept {
    return controllers_;
  }
  /// Every recipe, in file order.
  [[nodiscard]] const std::vector<StationRecipe>& recipes() const noexcept { return recipes_; }
  /// The [gateway] table, when the file has one.
  [[nodiscard]] const std::optional<StationGateway>& gateway() const noexcept { return gateway_; }
  /// The controller of that name, or null.
  [[nodiscard]] const StationController* FindController(std::string_view name) const noexcept;
  /// The recipe of that name, or null.
  [[nodiscard]] const StationRecipe* FindRecipe(std::string_view name) const noexcept;
  /// A top-level table other than controllers, recipes and gateway, or null.
  [[nodiscard]] const StationTable* Table(std::string_view name) const noexcept;

 private:
  friend class StationReader;
  std::string name_;
  std::string source_;
  std::vector<StationController> controllers_;
  std::vector<StationRecipe> recipes_;
  std::optional<StationGateway> gateway_;
  std::map<std::string, StationTable, std::less<>> tables_;
};

}  // namespace Tessaran
