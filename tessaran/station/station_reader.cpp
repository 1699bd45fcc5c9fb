/*
 * Turns the text of a station file into a Station, or throws one StationFileError that lists the
 * problems found, sorted by their place in the file. The raw text is scanned for code points the
 * TOML reader cannot take and then parsed, and a problem in either step ends the read there. After
 * that the checks carry on past a bad value, so one run reports many mistakes. They share one
 * Problems list, and Fields remembers which keys were asked for so that the rest can be refused.
 * Controllers are read and sorted before recipes, because recipes are checked against them.
 */
#include "tessaran/station/internal/station_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <tuple>
#include <utility>

// The TOML reader states what it expects of its own state in assertions, which a build without
// them turns into assumptions; some malformed files ("[(a]") break one, and then reading on is
// undefined behaviour. Here each such check stays, and a broken one ends the read as a problem
// of the file.
namespace Tessaran::station_toml {
// Thrown in place of a failed assertion inside the TOML reader; Read catches it by type, next to
// toml::parse_error.
struct Unexpected {};
[[noreturn]] inline void Fail() {
  throw Unexpected{};
}
}  // namespace Tessaran::station_toml
#pragma push_macro("NDEBUG")
#undef NDEBUG
// Has to be defined before the include, since toml++ keeps a TOML_ASSERT that already exists. The
// name is fully qualified because the macro expands inside the library's own namespaces.
#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : ::Tessaran::station_toml::Fail())
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include "tessaran/util/internal/text.h"

namespace Tessaran {
namespace {

// toml++ counts lines and columns from 1, as RefuseUnreadable does, so places from both can be
// sorted together.
StationPlace PlaceOf(const toml::source_region& region) {
  return {static_cast<int>(region.begin.line), static_cast<int>(region.begin.column)};
}

bool Before(const StationPlace& a, const StationPlace& b) {
  return std::tie(a.line, a.column) < std::tie(b.line, b.column);
}

class Problems {
 public:
  explicit Problems(std::string file) : file_(std::move(file)) {}
  void Add(StationPlace place, std::string message) {
    list_.push_back({file_, place, std::move(message)});
  }
  void Add(const toml::node& node, std::string message) {
    Add(PlaceOf(node.source()), std::move(message));
  }
  // The list is moved into the exception, so this object is spent once it has thrown.
  void ThrowIfAny() {
    if (list_.empty()) return;
    // Several problems can share a place, such as a controller's own; the stable sort keeps those
    // in the order they were added.
    std::stable_sort(list_.begin(), list_.end(),
                     [](const auto& a, const auto& b) { return Before(a.place, b.place); });
    throw StationFileError(std::move(list_));
  }

 private:
  std::string file_;
  std::vector<StationProblem> list_;
};

// Names that the command line can write without quoting and that no list or range syntax
// (`ring@line3`, `-c 1,3-5`) can misread: a letter, then letters, digits, '_' or '-'.
bool IsName(std::string_view name) {
  // Takes unsigned char because std::isalnum is undefined for negative values, which bytes of
  // UTF-8 text can be where char is signed.
  const auto word = [](unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c == '-'; };
  // The empty check comes first because name[0] needs a character. "line-1" passes; "1line" fails
  // on its first character, and "all" is refused although its letters are fine.
  return !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
         std::all_of(name.begin(), name.end(), word) && name != "all";
}

// The typed values of one table, each problem naming its owner ("controller 'line1'").
class Fields {
 public:
  // Keeps references to the table and the problem list, so both must outlive this object.
  Fields(const toml::table& table, std::string owner, Problems& problems)
      : table_(table), owner_(std::move(owner)), problems_(problems) {}

  [[nodiscard]] const std::string& owner() const { return owner_; }
  [[nodiscard]] Problems& problems() const { return problems_; }

  template <class T>
  std::optional<T> Get(std::string_view key, const char* kind) {
    // Recorded before the lookup and whatever its outcome, so a key with a value of the wrong type
    // is not reported a second time as unknown.
    known_.emplace_back(key);
    const toml::node* node = table_.get(key);
    // An absent key is no problem here; a caller that requires one must check for it. Absent and
    // wrongly typed both give nullopt, and callers then keep their default.
    if (node == nullptr) return std::nullopt;
    if (const auto* value = node->as<T>()) return value->get();
    Fail(*node, std::string(key) + " must be " + kind);
    return std::nullopt;
  }

  std::optional<int64_t> Number(std::string_view key, int64_t lo, int64_t hi) {
    const auto value = Get<int64_t>(key, "a whole number");
    // Both bounds are allowed. This one return serves the good value and also the nullopt that Get
    // gave, whose problem, if there was one, is already listed.
    if (!value || (*value >= lo && *value <= hi)) return value;
    // The node cannot be null here, because Get has just found a value under this key.
    Fail(*table_.get(key), std::string(key) + " must be from " + std::to_string(lo) + " to " +
                               std::to_string(hi) + ", not " + std::to_string(*value));
    return std::nullopt;
  }

  // Follows the rules of Get for a nested table. The pointer leads into the parsed document and is
  // valid only as long as that is.
  const toml::table* Table(std::string_view key) {
    known_.emplace_back(key);
    const toml::node* node = table_.get(key);
    if (node == nullptr) return nullptr;
    if (node->is_table()) return node->as_table();
    Fail(*node, std::string(key) + " must be a table");
    return nullptr;
  }

  void Fail(const toml::node& node, const std::string& message) {
    problems_.Add(node, owner_ + ": " + message);
  }

  // Every key that no Get or Table asked for is a misspelling or a misplaced setting.
  void RefuseOthers() {
    // Must run after the last Get, Number or Table call, since a key asked for later would still
    // count as unknown. The problem points at the key, not at its value.
    for (const auto& [key, node] : table_) {
      if (std::find(known_.begin(), known_.end(), key.str()) != known_.end()) continue;
      problems_.Add(PlaceOf(key.source()),
                    owner_ + ": unknown key '" + std::string(key.str()) + "'");
    }
  }

 private:
  const toml::table& table_;
  std::string owner_;
  Problems& problems_;
  std::vector<std::string> known_;
};

std::chrono::milliseconds Milliseconds(std::optional<int64_t> value,
                                       std::chrono::milliseconds otherwise) {
  return value ? std::chrono::milliseconds(*value) : otherwise;
}

void ReadAddress(Fields& f, StationController& c) {
  const auto text = f.Get<std::string>("address", "an address text such as tcp://127.0.0.1:40001");
  if (!text) return;
  // The text is kept as written even when it does not parse; only c.where and the options depend
  // on a good parse.
  c.address = *text;
  const AddressParse parsed = ParseAddress(*text);
  if (!parsed) {
    f.problems().Add(c.place, f.owner() + ": address '" + *text + "': " + parsed.problem);
    return;
  }
  c.where = *parsed.address;
  // Runs before the checksum, unit, timeout and writes keys are read, so those keys have the last
  // word over the options.
  ApplyAddress(c.where, c.options);
}

void ReadSeries(Fields& f, StationController& c) {
  const auto text = f.Get<std::string>("series", "a series name");
  if (!text) return;
  if (const auto series = ParseSeriesName(*text)) {
    c.options.series = *series;
    return;
  }
  // The series keeps its default after this problem, and the unit, labels and levels that follow
  // are checked against that default.
  f.problems().Add(c.place,
                   f.owner() + ": series '" + *text + "' is none of pd3, psb3, pscc, pfbr");
}

void ReadUnit(Fields& f, const toml::table& table, StationController& c) {
  // The range alone refuses 7 or 11, with Number's message; 9 gets through it and is caught by the
  // next check.
  const auto unit = f.Number("unit", 8, 10);
  if (!unit) return;
  if (*unit != 8 && *unit != 10) {
    f.Fail(*table.get("unit"), "unit must be 8 or 10");
  } else if (c.options.series != ClsData::PowerSeriesPFBR) {
    f.Fail(*table.get("unit"), "unit applies only to series pfbr");
  } else {
    c.options.unit = *unit == 8 ? ClsData::_8bit : ClsData::_10bit;
  }
}

void ReadLabels(Fields& f, StationController& c) {
  const toml::table* labels = f.Table("channels");
  if (labels == nullptr) return;
  for (const auto& [key, node] : *labels) {
    const std::string name(key.str());
    if (!IsName(name)) {
      f.problems().Add(PlaceOf(key.source()),
                       f.owner() + ": channel label '" + name +
                           "' must start with a letter and hold only letters, digits, _ and -");
      continue;
    }
    const auto* number = node.as_integer();
    // The range is checked on the 64-bit value, so the cast to int below cannot overflow. A value
    // such as 1.0 or "1" is not a TOML integer and is refused too.
    if (number == nullptr || number->get() < 1 || number->get() > c.channelCount()) {
      f.Fail(node, "channel label '" + name + "' must be a channel from 1 to " +
                       std::to_string(c.channelCount()));
      continue;
    }
    c.labels.push_back({name, static_cast<int>(number->get())});
  }
  // A toml table iterates in key order, so labels that share a channel stay sorted by name: zed =
  // 1, amy = 2, bob = 1 come out as bob, zed, amy.
  std::stable_sort(c.labels.begin(), c.labels.end(),
                   [](const auto& a, const auto& b) { return a.channel < b.channel; });
}

// Gives nullopt only when the node is no table. A controller with other problems is still
// returned, so that recipes naming it are not also told that no such controller exists.
std::optional<StationController> ReadController(std::string_view name, const toml::node& node,
                                                Problems& problems) {
  const std::string owner = "controller '" + std::string(name) + "'";
  if (!node.is_table()) {
    problems.Add(node, owner + " must be a table");
    return std::nullopt;
  }
  const toml::table& table = *node.as_table();
  Fields f(table, owner, problems);
  StationController c;
  c.name = name;
  c.place = PlaceOf(table.source());
  // No key of the file changes this: stations ask for reconnecting by default.
  c.options.reconnect = true;
  ReadSeries(f, c);  // first: the unit and the channel labels depend on it
  // Asks whether the key exists at all, so an address of the wrong type gets only the type problem
  // from ReadAddress.
  if (!table.contains("address")) problems.Add(c.place, owner + ": address is missing");
  ReadAddress(f, c);
  // Needs both the series and the address to have been read; where.id is filled in only from an
  // address that parsed.
  if (c.where.id && c.options.series == ClsData::PowerSeriesPFBR) {
    problems.Add(c.place, owner + ": series pfbr takes no #ID (its frames carry no controller ID)");
  }
  if (const auto sum = f.Get<bool>("checksum", "true or false")) c.options.checksum = *sum;
  ReadUnit(f, table, c);
  // Accepts 1 ms up to one hour (3600000 ms); an absent or refused value leaves the timeout
  // already in the options.
  c.options.connectTimeout =
      Milliseconds(f.Number("connect_timeout_ms", 1, 3600000), c.options.connectTimeout);
  c.options.replyTimeout =
      Milliseconds(f.Number("reply_timeout_ms", 1, 3600000), c.options.replyTimeout);
  if (const auto writes = f.Number("writes", 1, 10)) {
    c.options.writesPerCommand = static_cast<int>(*writes);
  }
  ReadLabels(f, c);
  f.RefuseOthers();
  return c;
}

void ReadRecipeLevels(const StationController& c, const toml::table& levels,
                      const std::string& owner, Problems& problems, StationRecipe& recipe) {
  // Collected apart from recipe.levels so that the sort below orders this controller's channels
  // only and leaves the levels of earlier controllers where they are.
  std::vector<StationLevel> read;
  for (const auto& [key, node] : levels) {
    const std::string channel(key.str());
    const auto number = c.Channel(channel);
    if (!number) {
      std::string message = owner;
      message.append(": controller '").append(c.name).append("' has no channel '");
      problems.Add(PlaceOf(key.source()), message.append(channel).append("'"));
      continue;
    }
    const auto* level = node.as_integer();
    // The upper limit comes from the controller, so its series and unit must be settled before
    // recipes are read.
    if (level == nullptr || level->get() < 0 || level->get() > c.maxLevel()) {
      std::string message = owner;
      message.append(": the level of ").append(channel).append("@").append(c.name);
      problems.Add(
          node,
          message.append(" must be a number from 0 to ").append(std::to_string(c.maxLevel())));
      continue;
    }
    read.push_back({c.name, *number, static_cast<int>(level->get()), PlaceOf(node.source())});
  }
  std::stable_sort(read.begin(), read.end(),
                   [](const auto& a, const auto& b) { return a.channel < b.channel; });
  recipe.levels.insert(recipe.levels.end(), read.begin(), read.end());
}

std::optional<StationRecipe> ReadRecipe(std::string_view name, const toml::node& node,
                                        const Station& station, Problems& problems) {
  const std::string owner = "recipe '" + std::string(name) + "'";
  if (!node.is_table()) {
    problems.Add(node, owner + " must be a table");
    return std::nullopt;
  }
  const toml::table& table = *node.as_table();
  StationRecipe recipe{std::string(name), {}, PlaceOf(table.source())};
  // Walks the station's controllers rather than the recipe's keys, so levels follow the order of
  // controllers in the file and not the alphabetical order of the table.
  for (const StationController& c : station.controllers()) {
    const toml::node* levels = table.get(c.name);
    if (levels == nullptr) continue;
    if (!levels->is_table()) {
      problems.Add(*levels, owner + ": " + c.name + " must be a table of channel = level");
      continue;
    }
    ReadRecipeLevels(c, *levels->as_table(), owner, problems, recipe);
  }
  // A second pass for the keys the first loop could not meet. A controller that was itself refused
  // is not in the station, so a recipe naming it is reported here as well.
  for (const auto& [key, value] : table) {
    if (station.FindController(key.str()) != nullptr) continue;
    problems.Add(PlaceOf(key.source()),
                 owner + ": no controller is named '" + std::string(key.str()) + "'");
  }
  // Only a recipe without a single key counts as setting nothing; one whose levels were all
  // refused already has its problems listed.
  if (recipe.levels.empty() && table.empty()) problems.Add(recipe.place, owner + " sets nothing");
  return recipe;
}

StationGateway ReadGateway(const toml::table& table, Problems& problems) {
  Fields f(table, "gateway", problems);
  StationGateway g;
  g.place = PlaceOf(table.source());
  if (const auto listen = f.Get<std::string>("listen", "host:port")) {
    // The scheme is added only to borrow the address parser. An address with an ID parses as well,
    // but means nothing for listening and is refused; the stored text stays without the scheme.
    const AddressParse parsed = ParseAddress("tcp://" + *listen);
    if (parsed && !parsed.address->id) {
      g.listen = *listen;
    } else {
      f.Fail(*table.get("listen"), "listen '" + *listen + "' must be host:port, such as " +
                                       "127.0.0.1:8640 or [::1]:8640");
    }
  }
  if (const auto token = f.Get<std::string>("token", "a string")) {
    if (token->empty()) {
      f.Fail(*table.get("token"), "token must not be empty");
    } else {
      g.token = *token;
    }
  }
  if (const auto open = f.Get<bool>("open_reads", "true or false")) g.openReads = *open;
  f.RefuseOthers();
  return g;
}

// Expects a plain value, since Flatten takes tables and arrays apart first. The TOML type is kept:
// 1 becomes an integer and 1.0 a floating-point value.
StationValue ValueOf(const toml::node& node) {
  StationValue v;
  v.place = PlaceOf(node.source());
  if (const auto* b = node.as_boolean()) {
    v.value = b->get();
  } else if (const auto* i = node.as_integer()) {
    v.value = i->get();
  } else if (const auto* d = node.as_floating_point()) {
    v.value = d->get();
  } else if (const auto* s = node.as_string()) {
    v.value = s->get();
  } else {
    std::ostringstream text;  // dates and times, in TOML's own form
    node.visit([&](const auto& n) { text << n; });
    v.value = text.str();
  }
  return v;
}

// Joins the path to each value with dots and numbers array items from 0: tabs = ["a", "b"] and
// main = { size = 3 } give tabs.0, tabs.1 and main.size. An empty table or array leaves no entry.
void Flatten(const toml::node& node, const std::string& key, StationTable& out) {
  if (const auto* table = node.as_table()) {
    for (const auto& [k, n] : *table) {
      Flatten(n, key.empty() ? std::string(k.str()) : key + "." + std::string(k.str()), out);
    }
  } else if (const auto* array = node.as_array()) {
    for (std::size_t i = 0; i < array->size(); ++i) {
      Flatten(*array->get(i), key + "." + std::to_string(i), out);
    }
  } else {
    out.values.emplace(key, ValueOf(node));
  }
}

template <class T>
void SortByPlace(std::vector<T>& items) {
  // Brings back the order of the file, which is lost because a toml table iterates by key.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return Before(a.place, b.place); });
}

// On false the problem is already listed and the caller skips the entry.
bool CheckName(const toml::key& key, const char* what, Problems& problems) {
  if (IsName(key.str())) return true;
  problems.Add(PlaceOf(key.source()), std::string(what) + " name '" + std::string(key.str()) +
                                          "' must start with a letter and hold only letters, " +
                                          "digits, _ and -");
  return false;
}

// The TOML reader of Debian's libtomlplusplus-dev 3.3 reaches an unreachable branch (undefined
// behaviour) when it asks whether one of these code points is blank, which it does of any
// character between tokens and of some inside strings: the same test as its table, for the
// three blocks its switch lacks.
bool TomlReaderCannotTake(char32_t c) {
  // These three blanks fall into the listed blocks but are taken by the reader, so they must be
  // let through before the division.
  if (c < 0xA0 || c > 0xFEFF || c == 0xA0 || c == 0x3000 || c == 0xFEFF) return false;
  // Each block spans 0x3FA (1018) code points counted from U+00A0. U+00E9 gives 73 / 1018 = 0 and
  // is refused; U+4E00 gives 19808 / 1018 = 19 and passes.
  const auto block = (static_cast<uint64_t>(c) - 0xA0) / 0x3FA;
  return block == 0 || block == 11 || block == 63;
}

// TOML allows no control character but tab and the line ends anywhere; the same reader trips
// an assertion (and, built without it, reads on from a state it does not expect) on a NUL in a
// table header.
bool ControlCharacter(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// Such a code point is refused before the reader sees it; "\uXXXX" in a string still gives it.
void RefuseUnreadable(std::string_view text, Problems& problems) {
  int line = 1;
  int column = 1;
  // Columns count decoded characters, not bytes, while pos moves in bytes.
  for (std::size_t pos = 0; pos < text.size(); ++column) {
    const text::Utf8Char c = text::DecodeUtf8(text, pos);
    // Bytes that are not valid UTF-8 raise no problem here; they are passed over and left to the
    // parser.
    if (c.valid && ControlCharacter(c.codePoint)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c.codePoint));
      problems.Add({line, column},
                   std::string("control character ") + code + " is not allowed in a station file");
    } else if (c.valid && TomlReaderCannotTake(c.codePoint)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c.codePoint));
      problems.Add({line, column}, std::string("character ") + code +
                                       " cannot be read here; in a string, write it as \\u" +
                                       (code + 2));
    }
    if (text[pos] == '\n') {
      ++line;
      // The loop's ++column still runs after this, so the first character of the next line gets
      // column 1.
      column = 0;
    }
    // Moves on by at least one byte, so the loop ends even if the decoder reports a length of 0.
    pos += std::max<std::size_t>(c.length, 1);
  }
}

}  // namespace

Station StationReader::Read(std::string_view text, std::string source) {
  Problems problems(source);
  RefuseUnreadable(text, problems);
  // The parser must not see a text with such code points, so nothing else is checked until they
  // are gone.
  problems.ThrowIfAny();
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    problems.Add(PlaceOf(e.source()), std::string(e.description()));
    // Throws every time, as a problem was just added; the code after the try block runs only with
    // a parsed root.
    problems.ThrowIfAny();
  } catch (const station_toml::Unexpected&) {
    problems.Add(StationPlace{1, 1}, "the TOML reader lost its way in this file: it is not TOML");
    problems.ThrowIfAny();
  }
  Station station;
  station.source_ = std::move(source);
  Fields top(root, "the station", problems);
  if (const auto name = top.Get<std::string>("name", "a string")) station.name_ = *name;
  const toml::table* controllers = top.Table("controllers");
  if (controllers != nullptr) {
    for (const auto& [key, node] : *controllers) {
      // An entry with a bad name is left out of the station, but the loop goes on to check the
      // others.
      if (!CheckName(key, "controller", problems)) continue;
      if (auto c = ReadController(key.str(), node, problems)) {
        station.controllers_.push_back(std::move(*c));
      }
    }
  }
  // An empty [controllers] is as useless to a host as none at all.
  if (!root.contains("controllers") || (controllers != nullptr && controllers->empty())) {
    const StationPlace place =
        controllers != nullptr ? PlaceOf(controllers->source()) : StationPlace{1, 1};
    problems.Add(place, "the station has no [controllers.NAME] table");
  }
  // Has to come before the recipes, whose levels are laid out in this order.
  SortByPlace(station.controllers_);
  if (const toml::table* recipes = top.Table("recipes")) {
    for (const auto& [key, node] : *recipes) {
      if (!CheckName(key, "recipe", problems)) continue;
      if (auto r = ReadRecipe(key.str(), node, station, problems)) {
        station.recipes_.push_back(std::move(*r));
      }
    }
  }
  SortByPlace(station.recipes_);
  if (const toml::table* gateway = top.Table("gateway")) {
    station.gateway_ = ReadGateway(*gateway, problems);
  }
  // Any other top-level table is accepted and kept in flattened form under its own name, so a
  // misspelled table name is not reported.
  for (const auto& [key, node] : root) {
    if (!node.is_table() || key.str() == "controllers" || key.str() == "recipes" ||
        key.str() == "gateway") {
      continue;
    }
    StationTable& table = station.tables_[std::string(key.str())];
    table.place = PlaceOf(node.source());
    Flatten(node, "", table);
  }
  // Does for the root what RefuseOthers does elsewhere; that method would also refuse the free
  // tables kept above.
  for (const auto& [key, node] : root) {
    if (node.is_table() || key.str() == "name") continue;
    problems.Add(PlaceOf(key.source()), "unknown key '" + std::string(key.str()) + "'");
  }
  // Problems from all the checks since parsing surface here together; a Station is returned only
  // when there are none.
  problems.ThrowIfAny();
  return station;
}

}  // namespace Tessaran
