// CheckReceiveCommand on any reply, for both decoders and every mode, protocol and record
// channel. The reply check runs on the receive thread with whatever the peer sent, so it must
// take anything and keep its answer well-formed.

#include <tessaran/tessaran.h>

#include <string>

#include "fuzz/cases.h"
#include "tessaran/util/internal/text.h"

namespace {

using Tessaran::ClsData;
using namespace tessaran_fuzz;

const std::string kAccepted = "○";
const std::string kRejected = "×";
const std::string kStale = "\x01stale";

bool KnownResult(ClsData::ErrorCode code) {
  switch (code) {
    case ClsData::NoError:
    case ClsData::NoData:
    case ClsData::InvalidChDimmer:
    case ClsData::InvalidChCheckStatus:
    case ClsData::InvalidRcvChecksum:
    case ClsData::InvalidRcvLength:
    case ClsData::InvalidRcvOutRange:
      return true;
    default:
      return false;
  }
}

// The answer letter at position 3, in the line as received or without its line ends.
bool LetterAt3(const std::string& line, std::string_view letter) {
  return Tessaran::text::CharSubstr(line, 3, 1) == letter ||
         Tessaran::text::CharSubstr(WithoutLineEnds(line), 3, 1) == letter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const ReplyCase c = ReplyCase::Read(in);
  const std::string line = in.Rest();

  std::string rcvcmd = line;
  std::string comment = kStale;
  std::string decision = kStale;
  const auto code = c.Check(rcvcmd, comment, decision);

  Require(KnownResult(code), "the result is one the decoders document", line);
  Require(comment != kStale, "the comment is always written", line);
  Require(decision == kAccepted || decision == kRejected, "the decision is a mark", line);
  Require((code == ClsData::NoData) == line.empty(), "NoData exactly for an empty line", line);
  Require(code != ClsData::NoData || comment == "시간", "an empty line explains no reply", line);
  Require(rcvcmd == line || rcvcmd == WithoutLineEnds(line),
          "the line comes back as received or without its line ends", line);
  if (decision == kAccepted) {
    Require(code == ClsData::NoError, "an accepted reply is taken", line);
    Require(comment.starts_with("OK"), "an accepted reply's comment says OK", line);
    Require(LetterAt3(line, "O"), "only an O answer is accepted", line);
  }
  if (code != ClsData::NoError) Require(decision == kRejected, "an error is never accepted", line);
  if (comment.starts_with("NG ")) {
    Require(decision == kRejected, "a refusal is not accepted", line);
    Require(LetterAt3(line, "N"), "only an N answer is a refusal", line);
  }
  if (IsValidUtf8(line)) {
    Require(IsValidUtf8(comment) && IsValidUtf8(rcvcmd), "valid UTF-8 stays valid", line);
  }
  return 0;
}
