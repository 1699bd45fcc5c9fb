// The examples of docs/protocol.md, run through the library: every table marked
// "<!-- examples: KIND -->" is read row by row and each row must hold, so the protocol
// reference cannot drift from the code.

#include <gtest/gtest.h>

#include <tessaran/tessaran.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/untouched_setting.h"
#include "tessaran/protocol/internal/frame.h"

namespace {

using Tessaran::ClsData;
using tessaran_test::Untouched;

// ---- Reading the page ------------------------------------------------------------------------

struct Row {
  // Counted from 1, as an editor shows it, and used in failure messages.
  int line = 0;
  // Left empty when the row has the wrong number of cells, which is how the tests recognise a
  // malformed row.
  std::map<std::string, std::string> cells;  // by column header, decoded
};

struct Table {
  std::string kind;
  int line = 0;  // of the marker
  // In page order; the well-formedness test compares them with the columns of the kind, order
  // included.
  std::vector<std::string> headers;
  std::vector<Row> rows;
};

// Strips blanks from both ends, but not tabs or CR. For "  a b " the first non-blank is at 2 and
// the last at 4, so 3 characters are taken: "a b".
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  // A text of blanks has no first position to cut from; past this line the search for the last
  // non-blank is sure to succeed.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A code span stands for its text with \r and \n as CR and LF; *(empty)* and *(nothing)* for
// the empty text; any other cell for itself.
std::string Decode(const std::string& raw) {
  // Trims outside the backticks only, so a code span keeps its own blanks; a comment such as "L1 "
  // with its trailing blank must be written as one.
  const std::string cell = Trim(raw);
  if (cell == "*(empty)*" || cell == "*(nothing)*") return {};
  if (cell.size() < 2 || cell.front() != '`' || cell.back() != '`') return cell;
  std::string out;
  // Runs between the two backticks, leaving both out.
  for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
    // Just \r and \n are turned into control characters; a backslash before anything else is kept
    // as it stands.
    if (cell[i] == '\\' && i + 2 < cell.size() && (cell[i + 1] == 'r' || cell[i + 1] == 'n')) {
      out += cell[i + 1] == 'r' ? '\r' : '\n';
      // Skips the letter after the backslash, which is already used up.
      ++i;
    } else {
      out += cell[i];
    }
  }
  return out;
}

// Starts after the leading bar and stores a cell at every later bar, so "| a | b |" gives " a "
// and " b ". Text after the last bar is dropped, which means a row without a closing bar comes up
// one cell short. A bar inside a code span splits the cell as well.
std::vector<std::string> SplitRow(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

const std::string kMarker = "<!-- examples: ";

// A file that cannot be opened gives an empty list, not an exception;
// EveryExampleTableIsWellFormed asserts against that.
std::vector<std::string> ReadLines() {
  std::ifstream in(TESSARAN_PROTOCOL_DOC);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Finds the markers that start a line and reads the table directly beneath. A marker with no table
// on the very next line still yields an entry, without headers or rows, so that the tests can
// report it.
std::vector<Table> ReadTables(const std::vector<std::string>& lines) {
  std::vector<Table> tables;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(kMarker, 0) != 0) continue;
    Table table;
    table.line = static_cast<int>(i + 1);
    // Takes what lies between the marker text and " -->". In "<!-- examples: encode -->" the
    // marker is 15 characters and the end is found at 21, leaving the 6 of "encode".
    table.kind = lines[i].substr(kMarker.size(), lines[i].find(" -->") - kMarker.size());
    std::size_t at = i + 1;
    if (at < lines.size() && lines[at].rfind('|', 0) == 0) {
      for (const auto& h : SplitRow(lines[at])) table.headers.push_back(Trim(h));
      at += 2;  // header and separator
    }
    // The table ends at the first line that does not start with a bar. The bound is tested again
    // because the skip above may have passed the end of the page.
    for (; at < lines.size() && lines[at].rfind('|', 0) == 0; ++at) {
      const auto cells = SplitRow(lines[at]);
      Row row;
      row.line = static_cast<int>(at + 1);
      // Stops at the shorter of the two, so a row with too many cells cannot index past the
      // headers.
      for (std::size_t c = 0; c < cells.size() && c < table.headers.size(); ++c)
        row.cells[table.headers[c]] = Decode(cells[c]);
      if (cells.size() != table.headers.size()) row.cells.clear();  // reported as malformed
      table.rows.push_back(row);
    }
    tables.push_back(table);
  }
  return tables;
}

// Read once, on first use, and then shared by the tests.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = ReadLines();
  return lines;
}

const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = ReadTables(Lines());
  return tables;
}

// ---- Names the page uses -----------------------------------------------------------------------

const std::map<std::string, int32_t>& Names() {
  // Maps names to the library's own constants, so a renumbered enumeration needs no change on the
  // page. A name missing here falls through to the number parser in Value and fails the row.
  static const std::map<std::string, int32_t> names = {
      {"PD3", ClsData::PowerSeriesPD3},
      {"PSB3", ClsData::PowerSeriesPSB3},
      {"PSCC", ClsData::PowerSeriesPSCC},
      {"PFBR", ClsData::PowerSeriesPFBR},
      {"ProtcolTcpIp", ClsData::ProtcolTcpIp},
      {"ProtcolUdpIp", ClsData::ProtcolUdpIp},
      {"ProtcolEia485", ClsData::ProtcolEia485},
      {"ModeDimmer", ClsData::ModeDimmer},
      {"ModeLight", ClsData::ModeLight},
      {"ModePowerOnOff", ClsData::ModePowerOnOff},
      {"ModeCheckSettingStatus", ClsData::ModeCheckSettingStatus},
      {"ModeCheckOverCurrent", ClsData::ModeCheckOverCurrent},
      {"ModeInitAllChannel", ClsData::ModeInitAllChannel},
      {"ModeKnobStatus", ClsData::ModeKnobStatus},
      {"ModeCommandStatus", ClsData::ModeCommandStatus},
      {"ModeVersionCheck", ClsData::ModeVersionCheck},
      {"ModeStatusCheck", ClsData::ModeStatusCheck},
      {"ModeErrorReset", ClsData::ModeErrorReset},
      {"TypeOn", ClsData::TypeOn},
      {"TypeOff", ClsData::TypeOff},
      {"_10bit", ClsData::_10bit},
      {"_8bit", ClsData::_8bit},
      {"true", 1},
      {"false", 0},
  };
  return names;
}

// An enumeration member or boolean by name, else a decimal number; anything else fails the row.
int32_t Value(const std::string& text) {
  if (const auto it = Names().find(text); it != Names().end()) return it->second;
  std::size_t used = 0;
  // Throws by itself when the text has no leading number or the number does not fit an int;
  // EveryExampleHoldsInTheLibrary catches that.
  const int value = std::stoi(text, &used);
  // std::stoi stops quietly at the first character that is not a digit, so "12x" would pass as 12
  // without this check.
  if (used != text.size()) throw std::invalid_argument("not a value: " + text);
  return value;
}

// A result code by the name ToString gives it.
ClsData::ErrorCode Result(const std::string& name) {
  // Tries the codes one by one from NoError to InvalidSndCommand, so a code numbered above that
  // last one would not be found and the loop bound would have to move.
  for (int32_t code = ClsData::NoError; code <= ClsData::InvalidSndCommand; ++code) {
    const auto candidate = static_cast<ClsData::ErrorCode>(code);
    if (Tessaran::ToString(candidate) == name) return candidate;
  }
  throw std::invalid_argument("no result code named " + name);
}

// ---- Settings: "name value, name value" by property name -----------------------------------

using Setter = std::function<void(ClsData&, const std::string&)>;

// Wraps a setter that takes a number, an enumeration or a bool. T is deduced from the setter and
// the cast converts to it, so "false" becomes 0 and then a bool.
template <typename T>
Setter Number(void (ClsData::*set)(T)) {
  return [set](ClsData& d, const std::string& v) { (d.*set)(static_cast<T>(Value(v))); };
}

// For the address properties: the text goes in as written, without a lookup in Names.
Setter Text(void (ClsData::*set)(std::string)) {
  return [set](ClsData& d, const std::string& v) { (d.*set)(v); };
}

// Keys are the property names the page uses. A new property must be added here before a Settings
// cell can name it.
const std::map<std::string, Setter>& Setters() {
  static const std::map<std::string, Setter> setters = {
      {"powerSeries", Number(&ClsData::setPowerSeries)},
      {"sumCheckEnable", Number(&ClsData::setSumCheckEnable)},
      {"protcol", Number(&ClsData::setProtcol)},
      {"idSetting", Number(&ClsData::setIdSetting)},
      {"mode", Number(&ClsData::setMode)},
      {"channel", Number(&ClsData::setChannel)},
      {"unit", Number(&ClsData::setUnit)},
      {"dimmer", Number(&ClsData::setDimmer)},
      {"dimmer2", Number(&ClsData::setDimmer2)},
      {"dimmer3", Number(&ClsData::setDimmer3)},
      {"dimmer4", Number(&ClsData::setDimmer4)},
      {"dimmer5", Number(&ClsData::setDimmer5)},
      {"dimmer6", Number(&ClsData::setDimmer6)},
      {"dimmer7", Number(&ClsData::setDimmer7)},
      {"dimmer8", Number(&ClsData::setDimmer8)},
      {"lightMode", Number(&ClsData::setLightMode)},
      {"lightMode2", Number(&ClsData::setLightMode2)},
      {"lightMode3", Number(&ClsData::setLightMode3)},
      {"lightMode4", Number(&ClsData::setLightMode4)},
      {"lightMode5", Number(&ClsData::setLightMode5)},
      {"lightMode6", Number(&ClsData::setLightMode6)},
      {"lightMode7", Number(&ClsData::setLightMode7)},
      {"lightMode8", Number(&ClsData::setLightMode8)},
      {"powerOnOff", Number(&ClsData::setPowerOnOff)},
      {"powerOnOff2", Number(&ClsData::setPowerOnOff2)},
      {"powerOnOff3", Number(&ClsData::setPowerOnOff3)},
      {"powerOnOff4", Number(&ClsData::setPowerOnOff4)},
      {"powerOnOff5", Number(&ClsData::setPowerOnOff5)},
      {"powerOnOff6", Number(&ClsData::setPowerOnOff6)},
      {"powerOnOff7", Number(&ClsData::setPowerOnOff7)},
      {"powerOnOff8", Number(&ClsData::setPowerOnOff8)},
      {"communicationSetting", Number(&ClsData::setCommunicationSetting)},
      {"ipAddressSet", Text(&ClsData::setIpAddressSet)},
      {"subNetMask", Text(&ClsData::setSubNetMask)},
      {"defaultGateway", Text(&ClsData::setDefaultGateway)},
      {"returnIpAddress", Text(&ClsData::setReturnIpAddress)},
      {"receivePortNo", Number(&ClsData::setReceivePortNo)},
      {"returnPortNo", Number(&ClsData::setReturnPortNo)},
  };
  return setters;
}

// "mode ModeDimmer, channel 0" as (name, value) pairs, in order.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& list) {
  // A vector rather than a map keeps the written order and any repeated name, so when a property
  // is named twice the later value wins in Apply.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::stringstream in(list);
  // Splits at commas, so a value cannot contain one. An empty cell gives no items and thus no
  // pairs, which is how a row says that nothing is set or read.
  for (std::string item; std::getline(in, item, ',');) {
    item = Trim(item);
    const auto blank = item.find(' ');
    if (blank == std::string::npos) throw std::invalid_argument("no value: " + item);
    // Cuts at the first blank: "mode ModeDimmer" becomes "mode" and "ModeDimmer".
    pairs.emplace_back(item.substr(0, blank), item.substr(blank + 1));
  }
  return pairs;
}

void Apply(ClsData& data, const std::string& settings) {
  // An unknown property name makes at() throw, which fails the row instead of passing over the
  // setting.
  for (const auto& [name, value] : Pairs(settings)) Setters().at(name)(data, value);
}

// ---- The checks, one per kind of table ----------------------------------------------------------

void CheckChecksum(const Row& row) {
  EXPECT_EQ(Tessaran::frame::Checksum(row.cells.at("Text")), row.cells.at("Checksum"));
}

void CheckEncode(const Row& row) {
  ClsData data;
  data.setPowerSeries(Value(row.cells.at("Series")));
  // Applied after the series, so a powerSeries among the settings would override the Series
  // column.
  Apply(data, row.cells.at("Settings"));
  // Starts with leftover text, so a call that fails to overwrite or empty it is caught even where
  // the expected text is empty.
  std::string frame = "stale";
  std::string comment = "stale";
  EXPECT_EQ(data.MakeSendCommand(frame, comment), Result(row.cells.at("Result")));
  EXPECT_EQ(frame, row.cells.at("Frame"));
  EXPECT_EQ(comment, row.cells.at("Comment"));
}

void CheckReply(const Row& row) {
  ClsData data;
  data.setPowerSeries(Value(row.cells.at("Series")));
  data.setChannel(Value(row.cells.at("Record channel")));
  // Stands for the command the reply answers. The table gives its mode alone; the other fields
  // keep their defaults.
  ClsData::CmdSetting sent;
  sent.mode = Value(row.cells.at("Mode sent"));
  // Serves as input and output: it goes in as the received reply and is compared with "Handed
  // back" after the call.
  std::string rcvcmd = row.cells.at("Reply");
  std::string comment = "stale";
  std::string decision = "stale";
  const auto protcolSet = static_cast<ClsData::ProtcolType>(Value(row.cells.at("protcolSet")));
  EXPECT_EQ(data.CheckReceiveCommand(rcvcmd, comment, sent, protcolSet, decision),
            Result(row.cells.at("Result")));
  EXPECT_EQ(comment, row.cells.at("Comment"));
  EXPECT_EQ(decision, row.cells.at("Decision"));
  EXPECT_EQ(rcvcmd, row.cells.at("Handed back"));
}

void CheckQuery(const Row& row) {
  ClsData data;
  data.setUnit(Value(row.cells.at("unit")));
  // The protocol is given twice, once as a property of the object and once as the call's argument,
  // so a row can let them differ.
  data.setProtcol(static_cast<ClsData::ProtcolType>(Value(row.cells.at("protcol"))));
  std::string rcvcmd = row.cells.at("Reply");
  const auto protcolSet = static_cast<ClsData::ProtcolType>(Value(row.cells.at("protcolSet")));
  EXPECT_EQ(data.CheckReceiveCommand_settingcheck(rcvcmd, row.cells.at("Query sent"), protcolSet),
            Result(row.cells.at("Result")));
  EXPECT_EQ(rcvcmd, row.cells.at("Handed back"));
}

void CheckNetset(const Row& row) {
  ClsData data;
  Apply(data, row.cells.at("Settings"));
  std::string line = "stale";
  std::string comment = "stale";
  // The table has no Result column, so every row must succeed.
  EXPECT_EQ(data.MakeSendCommandComSet(line, comment), ClsData::NoError);
  EXPECT_EQ(line, row.cells.at("Line"));
  EXPECT_EQ(comment, row.cells.at("Comment"));
}

void CheckNetsetReply(const Row& row) {
  ClsData data;
  data.setCommunicationSetting(Value(row.cells.at("communicationSetting")));
  std::string rcvcmd = row.cells.at("Reply");
  std::string comment = "stale";
  EXPECT_EQ(data.CheckReceiveCommandComSet(rcvcmd, comment), Result(row.cells.at("Result")));
  EXPECT_EQ(comment, row.cells.at("Comment"));
  EXPECT_EQ(rcvcmd, row.cells.at("Handed back"));
}

void CheckAnalyze(const Row& row) {
  ClsData data;
  data.setPowerSeries(Value(row.cells.at("Series")));
  // Expected and actual start from the same Untouched() values. The row overwrites the fields it
  // names, so a field that should have been left alone shows up as a difference.
  ClsData::CmdSetting expected = Untouched();
  for (const auto& [name, value] : Pairs(row.cells.at("Read"))) {
    // Pointers into expected let a field be set by name; powerOnOff is handled apart because it is
    // an enumeration and no int32_t pointer can refer to it.
    const std::map<std::string, int32_t*> fields = {{"mode", &expected.mode},
                                                    {"channel", &expected.channel},
                                                    {"dimmer", &expected.dimmer},
                                                    {"lightMode", &expected.lightMode}};
    if (name == "powerOnOff") {
      expected.powerOnOff = static_cast<ClsData::OnOffType>(Value(value));
    } else {
      *fields.at(name) = Value(value);
    }
  }
  ClsData::CmdSetting setting = Untouched();
  std::string comment = "stale";
  const auto protcolSet = static_cast<ClsData::ProtcolType>(Value(row.cells.at("protcolSet")));
  EXPECT_EQ(data.AnalyzeSendCommand(row.cells.at("Line"), setting, comment, protcolSet),
            Result(row.cells.at("Result")));
  EXPECT_EQ(setting, expected);
  EXPECT_EQ(comment, row.cells.at("Comment"));
}

struct Kind {
  // The exact header row a table of this kind must have; the check looks its cells up by these
  // names.
  std::vector<std::string> columns;
  std::function<void(const Row&)> check;
};

// Ties the word in a marker to its columns and its check. A new kind of table needs an entry here,
// and its columns must match what the check reads, or at() throws for each row.
const std::map<std::string, Kind>& Kinds() {
  static const std::map<std::string, Kind> kinds = {
      {"checksum", {{"Text", "Checksum"}, CheckChecksum}},
      {"encode", {{"Series", "Settings", "Result", "Frame", "Comment"}, CheckEncode}},
      {"reply",
       {{"Series", "Mode sent", "Record channel", "protcolSet", "Reply", "Result", "Comment",
         "Decision", "Handed back"},
        CheckReply}},
      {"query",
       {{"Query sent", "unit", "protcol", "protcolSet", "Reply", "Result", "Handed back"},
        CheckQuery}},
      {"netset", {{"Settings", "Line", "Comment"}, CheckNetset}},
      {"netset-reply",
       {{"communicationSetting", "Reply", "Result", "Comment", "Handed back"}, CheckNetsetReply}},
      {"analyze", {{"Series", "protcolSet", "Line", "Result", "Read", "Comment"}, CheckAnalyze}},
  };
  return kinds;
}

std::string Where(int line) {
  return "docs/protocol.md:" + std::to_string(line);
}

// ---- Tests -------------------------------------------------------------------------------------

TEST(ProtocolDoc, EveryExampleTableIsWellFormed) {
  // Without this an unreadable page would give no tables and the loop below would pass without
  // checking anything.
  ASSERT_FALSE(Lines().empty()) << "cannot read " << TESSARAN_PROTOCOL_DOC;
  for (const Table& table : Tables()) {
    SCOPED_TRACE(Where(table.line));
    const auto kind = Kinds().find(table.kind);
    // Ends the test at the first unknown kind, since the lines below use the entry that was found.
    ASSERT_NE(kind, Kinds().end()) << "unknown kind of examples '" << table.kind << "'";
    EXPECT_EQ(table.headers, kind->second.columns);
    EXPECT_FALSE(table.rows.empty()) << "a marker without a table under it";
    // A malformed row has had its cells cleared, so it counts 0 here. A repeated header is caught
    // as well, because the map keeps one cell for both.
    for (const Row& row : table.rows)
      EXPECT_EQ(row.cells.size(), table.headers.size()) << Where(row.line) << ": wrong cell count";
  }
}

// A paragraph that announces examples must be followed by a checked table, so no example table
// on the page goes unchecked.
TEST(ProtocolDoc, EveryExamplesParagraphIsChecked) {
  const auto& lines = Lines();
  int announced = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Examples", 0) != 0) continue;
    ++announced;
    std::size_t next = i + 1;
    // Moves on to the first table row or marker, whichever comes first. Reaching a row first means
    // the table has no marker above it.
    while (next < lines.size() && (lines[next].empty() || lines[next].rfind("|", 0) != 0) &&
           lines[next].rfind(kMarker, 0) != 0)
      ++next;
    // Neither was found before the end of the page; stopping here also keeps the next line from
    // reading past it.
    ASSERT_LT(next, lines.size()) << Where(static_cast<int>(i + 1));
    EXPECT_EQ(lines[next].rfind(kMarker, 0), 0U)
        << Where(static_cast<int>(next + 1)) << ": example table without a marker";
  }
  // Guards against a rewording: if no line began with "Examples" any more, the loop would check
  // nothing and still pass.
  EXPECT_GT(announced, 0);
}

TEST(ProtocolDoc, EveryExampleHoldsInTheLibrary) {
  for (const Table& table : Tables()) {
    const auto kind = Kinds().find(table.kind);
    if (kind == Kinds().end()) continue;  // reported by EveryExampleTableIsWellFormed
    for (const Row& row : table.rows) {
      // Such a row has no cells to look up, so running its check would just add a second, less
      // clear failure.
      if (row.cells.size() != table.headers.size()) continue;  // reported there too
      SCOPED_TRACE(Where(row.line));
      // Parsing errors and unknown names arrive as exceptions. Catching them per row lets the
      // remaining rows run, and the trace above adds the row's place on the page.
      try {
        kind->second.check(row);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "cannot read the row: " << e.what();
      }
    }
  }
}

}  // namespace
