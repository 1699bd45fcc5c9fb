// The line splitter of the host API's links on any bytes fed in any pieces. Its lines must be
// those of a splitter written here (lines end at LF, one CR before it goes, a line past the bound
// is reported once as overlong with its head), whatever the pieces, and what is left unfinished
// must be the tail after the last LF.

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tessaran/controller/internal/line_splitter.h"

namespace {

using namespace tessaran_fuzz;
using Tessaran::controller_internal::LineSplitter;

struct Cut {
  std::string line;
  bool overlong;
  bool operator==(const Cut&) const = default;
};

std::vector<Cut> Reference(std::string_view bytes, std::string& tail) {
  std::vector<Cut> lines;
  for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n')) {
    std::string line(bytes.substr(0, lf));
    bytes.remove_prefix(lf + 1);
    // The bound counts the bytes before the LF, a CR among them.
    const bool overlong = line.size() > LineSplitter::kMaxLine;
    if (overlong) {
      line.resize(LineSplitter::kMaxLine);
    } else if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back({line, overlong});
  }
  tail = std::string(bytes);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const unsigned piece = 1 + in.Choose(64);
  const unsigned repeat = in.Choose(4);  // long lines need more bytes than inputs usually have
  std::string bytes = in.Rest();
  for (unsigned i = 0; i < repeat; ++i) bytes += bytes;

  LineSplitter splitter;
  std::vector<Cut> lines;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    splitter.Feed(std::string_view(bytes).substr(at, piece), [&](std::string_view line, bool o) {
      Require(line.size() <= LineSplitter::kMaxLine, "no line is longer than the bound", line);
      lines.push_back({std::string(line), o});
    });
  }
  std::string tail;
  const std::vector<Cut> expected = Reference(bytes, tail);
  Require(lines == expected, "the lines are the reference splitter's", bytes);
  const bool tailOverlong = tail.size() > LineSplitter::kMaxLine;
  Require(splitter.Overlong() == tailOverlong, "an unfinished line past the bound shows", bytes);
  if (!tailOverlong) Require(splitter.Partial() == tail, "the unfinished line is the tail", bytes);
  Require(splitter.HasPartial() == !tail.empty(), "an unfinished line shows", bytes);
  return 0;
}
