// CheckReceiveCommand_settingcheck on any reply to any of the PFBR queries (and to commands that
// are none), under every unit and both protocol sources.

#include <tessaran/tessaran.h>

#include <string>

#include "fuzz/cases.h"
#include "tessaran/util/internal/text.h"

namespace {

using Tessaran::ClsData;
using namespace tessaran_fuzz;
namespace text = Tessaran::text;

// Compares the whole command, so a longer or shorter one counts as no query. The answer decides
// below whether an accepted reply must give data or the abnormal-command text.
bool KnownQuery(std::string_view command) {
  return command == "@00QV" || command == "@00QF" || command == "@00V" || command == "@00QS";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const QueryCase c = QueryCase::Read(in);
  const std::string line = in.Rest();
  const std::string sendcmd(kQueryCommands[c.query]);

  ClsData record;
  record.setPowerSeries(ClsData::PowerSeriesPFBR);
  record.setUnit(c.unit);
  record.setProtcol(static_cast<ClsData::ProtcolType>(c.recordProtcol));
  std::string rcvcmd = line;
  // The reader rewrites rcvcmd in place with its data or a message, so line keeps the original for
  // the checks that follow.
  const auto code = record.CheckReceiveCommand_settingcheck(
      rcvcmd, sendcmd, static_cast<ClsData::ProtcolType>(c.protcolSet));

  const std::string bare = WithoutLineEnds(line);
  Require(code == ClsData::NoError || code == ClsData::NoData ||
              code == ClsData::InvalidRcvChecksum || code == ClsData::InvalidRcvLength,
          "the result is one the reader documents", line);
  // The equality works in both directions: an empty line must give NoData, and a line of nothing
  // but CR LF, which is not empty, must give something else.
  Require((code == ClsData::NoData) == line.empty(), "NoData exactly for an empty line", line);
  if (code == ClsData::NoData) Require(rcvcmd == "데이터가 없습니다", "no data is said", line);
  if (code == ClsData::InvalidRcvChecksum || code == ClsData::InvalidRcvLength) {
    Require(rcvcmd == bare, "a rejected line comes back without its line ends", line);
  }
  if (code == ClsData::NoError && !KnownQuery(sendcmd)) {
    Require(rcvcmd == "이상 명령 오류", "a reply to no query is abnormal", line);
  }
  // NoError alone does not mark an acceptance here, so the fourth character, at index 3, must also
  // be O, as in "@00O".
  const bool accepted =
      code == ClsData::NoError && KnownQuery(sendcmd) && text::CharSubstr(bare, 3, 1) == "O";
  if (accepted) {
    // The data come from behind the header, never from outside the line.
    Require(text::CharCount(rcvcmd) + 4 <= text::CharCount(bare), "data fit in the line", line);
    // EIA-485 named by either source, the record or the argument, is enough to lift the exact
    // check below.
    const bool pairKept =
        c.recordProtcol != ClsData::ProtcolEia485 && c.protcolSet != ClsData::ProtcolEia485;
    if (pairKept) {
      // A prefix is asked for, not equality, so characters that the reader cuts from the end of
      // the line do not fail the check.
      Require(bare.substr(text::ByteOffset(bare, 4)).starts_with(rcvcmd),
              "without a pair to remove the data are the text after the header", line);
    }
  }
  if (IsValidUtf8(line)) Require(IsValidUtf8(rcvcmd), "valid UTF-8 stays valid", line);
  return 0;
}
