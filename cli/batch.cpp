/*
 * Turns a batch file or a named recipe into a Plan that RunPlan carries out, and answers the
 * station commands straight from the station file without a plan. For a batch, the options to
 * share are picked from the raw command line, then each line is split into words, parsed like a
 * command line of its own and added as steps. RunPlan is called after the last line was read, so a
 * usage error in a late line ends the run before the plan starts.
 */
#include "batch.h"

#include <fstream>
#include <iostream>

#include "plan.h"
#include "request.h"

namespace Tessaran::Cli {
namespace {

// The options of the `run` line, passed on to every line of the batch (before the line's own,
// which win), without the ones that only the batch takes.
std::vector<std::string> SharedOptions(const std::vector<std::string>& argv) {
  // Words that are neither options nor the value of one are dropped, among them the batch file's
  // name and a lone `-`. From `run --port 5000 jobs.txt` this keeps `--port 5000`.
  std::vector<std::string> shared;
  bool command = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (!command && a == "run") {
      command = true;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      const std::string name = a.substr(0, a.find('='));
      if (IsBatchOnlyOption(name)) continue;
      shared.push_back(a);
      const bool inlineValue = a.find('=') != std::string::npos;
      // A value written as a word of its own has to travel with its option. Stepping over it here
      // also keeps a value that begins with a dash from being read as the next option.
      if (!inlineValue && OptionTakesValue(name) && i + 1 < argv.size()) {
        shared.push_back(argv[++i]);
      }
    }
  }
  return shared;
}

// The shared options take part in the parse of each line, so CheckOptionsApply tests them against
// that line's command just as it tests the line's own.
void AddLine(const std::vector<std::string>& words, const std::vector<std::string>& shared,
             Plan& plan, int line) {
  std::vector<std::string> argv = shared;
  argv.insert(argv.end(), words.begin(), words.end());
  const Invocation inv = ParseCommandLine(argv);
  if (!IsControllerCommand(inv.command)) {
    throw UsageError("'" + inv.command + "' is no command for a controller");
  }
  CheckOptionsApply(inv, inv.command);
  AddSteps(inv, plan, line);
}

// Puts the place in front of a usage error, as in `jobs.txt:3: a quote is not closed`. Blank and
// comment lines add no steps but are counted, so the number matches the file.
void ReadBatch(std::istream& in, const std::string& name, const std::vector<std::string>& shared,
               Plan& plan) {
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    try {
      const std::vector<std::string> words = SplitLine(text);
      if (!words.empty()) AddLine(words, shared, plan, line);
    } catch (const UsageError& e) {
      throw UsageError(name + ":" + std::to_string(line) + ": " + e.what());
    }
  }
}

}  // namespace

std::vector<std::string> SplitLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` because a word may be empty: `""` gives one empty word. Quotes may also
  // sit inside a word, so `a"b c"d` gives `ab cd`, and `x#1` keeps its # because a word has
  // already begun. A carriage return counts as a blank, which lets files with CRLF line ends read
  // the same.
  bool inWord = false;
  char quote = 0;
  for (const char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      // The move leaves the string with unspecified content, so it must be emptied before the next
      // word.
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else {
      inWord = true;
      if (c == '"' || c == '\'') {
        quote = c;
      } else {
        word += c;
      }
    }
  }
  if (quote != 0) throw UsageError("a quote is not closed");
  if (inWord) words.push_back(std::move(word));
  return words;
}

int RunBatch(const Invocation& inv, const std::vector<std::string>& argv) {
  if (inv.args.size() != 1) throw UsageError("usage: tessaran run FILE|-");
  const std::string& file = inv.args[0];
  Plan plan;
  const std::vector<std::string> shared = SharedOptions(argv);
  if (file == "-") {
    ReadBatch(std::cin, "-", shared, plan);
  } else {
    std::ifstream in(file);
    if (!in) throw UsageError("cannot read the batch file " + file);
    ReadBatch(in, file, shared, plan);
  }
  RunSettings settings;
  settings.keepGoing = inv.options.keepGoing;
  settings.json = inv.options.json;
  settings.progress = true;
  return RunPlan(plan, settings);
}

int RunRecipe(const Invocation& inv) {
  if (inv.args.size() != 1) throw UsageError("usage: tessaran recipe NAME");
  Plan plan;
  // The station goes into the plan first, and the recipe is then looked up in the plan's own
  // station.
  plan.station = LoadStation(inv.options);
  const StationRecipe* recipe = plan.station->FindRecipe(inv.args[0]);
  if (recipe == nullptr) {
    throw UsageError("the station file " + plan.station->source() + " has no recipe '" +
                     inv.args[0] + "'");
  }
  AddRecipe(*recipe, inv.options, plan);
  RunSettings settings;
  // A recipe asks for concurrent running, while RunBatch leaves this setting at its default.
  settings.concurrent = true;
  settings.keepGoing = inv.options.keepGoing;
  settings.json = inv.options.json;
  return RunPlan(plan, settings);
}

namespace {

std::string Count(std::size_t n, const std::string& what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Gives text such as `ring=1, coax=2`. It is empty for a controller without labels, and List then
// prints no brackets.
std::string Labels(const StationController& c) {
  std::string text;
  for (const StationLabel& l : c.labels) {
    text += (text.empty() ? "" : ", ") + l.name + "=" + std::to_string(l.channel);
  }
  return text;
}

void List(const Station& s) {
  for (const StationController& c : s.controllers()) {
    std::cout << "controller " << c.name << "  " << c.address;
    if (const std::string labels = Labels(c); !labels.empty()) std::cout << "  (" << labels << ")";
    std::cout << '\n';
  }
  for (const StationRecipe& r : s.recipes()) {
    std::cout << "recipe " << r.name << "  " << r.levels.size() << " levels\n";
  }
}

// One word a line, for the completion scripts: controllers, LABEL@CONTROLLER, recipes.
void Names(const Station& s, const std::string& kind) {
  for (const StationController& c : s.controllers()) {
    if (kind == "controllers") std::cout << c.name << '\n';
    if (kind != "targets") continue;
    // The bare form comes before the labelled ones: controller `left` with label `ring` gives
    // `@left`, then `ring@left`.
    std::cout << '@' << c.name << '\n';
    for (const StationLabel& l : c.labels) std::cout << l.name << '@' << c.name << '\n';
  }
  if (kind == "recipes") {
    for (const StationRecipe& r : s.recipes()) std::cout << r.name << '\n';
  }
}

}  // namespace

int RunStation(const Invocation& inv) {
  const std::string what = inv.args.empty() ? "" : inv.args[0];
  // This form serves RunComplete and stays out of the usage text. It needs a second word, the kind
  // of names to print.
  const bool names = what == "names" && inv.args.size() == 2;
  if (!names && (inv.args.size() != 1 || (what != "check" && what != "list"))) {
    throw UsageError("usage: tessaran station check|list");
  }
  const auto file = Station::Find(inv.options.station);
  if (!file) {
    if (names) return kAccepted;  // nothing to complete
    throw UsageError(
        "no station file: give --station FILE, set TESSARAN_STATION, or write ./tessaran.toml");
  }
  try {
    const Station station = Station::Load(*file);
    if (names) {
      Names(station, inv.args[1]);
    } else if (what == "list") {
      List(station);
    } else {
      std::cout << file->string() << ": " << Count(station.controllers().size(), "controller")
                << ", " << Count(station.recipes().size(), "recipe") << '\n';
    }
    return kAccepted;
  } catch (const StationFileError& e) {
    // Output here would land in the user's half-typed command line, so the exit status alone tells
    // that the file did not load.
    if (names) return kRefused;
    std::cerr << e.what() << '\n';
    return kRefused;
  }
}

}  // namespace Tessaran::Cli
