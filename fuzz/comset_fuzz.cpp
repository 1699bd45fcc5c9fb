// CheckReceiveCommandComSet on any reply, for every network setting the record may name.

#include <tessaran/tessaran.h>

#include <string>

#include "fuzz/cases.h"
#include "tessaran/util/internal/text.h"

namespace {

using Tessaran::ClsData;
using namespace tessaran_fuzz;

// Hands the text after the choice bytes to a record as a reply, then checks the returned code, the
// stripped line and the comment against one another. KnownComment is the closed list of texts for
// that: the match is exact, so "NG " needs its trailing space, and the empty text is allowed.
bool KnownComment(const std::string& comment) {
  static const std::string kKnown[] = {"",
                                       "OK",
                                       "수신 체크섬 오류",
                                       "수신 명령 길이 오류",
                                       "NG ",
                                       "NG 명령 불량 오류",
                                       "NG 체크섬 오류",
                                       "NG 설정 범위를 벗어난 오류"};
  for (const auto& known : kKnown) {
    if (comment == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const ComSetCase c = ComSetCase::Read(in);
  const std::string line = in.Rest();

  ClsData record;
  record.setCommunicationSetting(c.setting);
  std::string rcvcmd = line;
  // Equals none of the known texts, so a call that leaves the comment untouched fails the
  // KnownComment check.
  std::string comment = "\x01stale";
  const auto code = record.CheckReceiveCommandComSet(rcvcmd, comment);

  const bool single = c.setting >= ClsData::IpAddress && c.setting <= ClsData::ReturnPort;
  // Taken after the call, when the line has lost its line ends: in "@00N01" the character at 3 is
  // N.
  const std::string letter(Tessaran::text::CharSubstr(rcvcmd, 3, 1));
  Require(code == ClsData::NoError || code == ClsData::InvalidRcvChecksum ||
              code == ClsData::InvalidRcvLength,
          "the result is one the reader documents", line);
  Require(rcvcmd == WithoutLineEnds(line), "the line comes back without its line ends", line);
  Require(KnownComment(comment), "the comment is one of the reader's texts", line);
  Require((code == ClsData::InvalidRcvChecksum) == (comment == "수신 체크섬 오류"),
          "the checksum comment goes with the checksum error", line);
  Require((code == ClsData::InvalidRcvLength) == (comment == "수신 명령 길이 오류"),
          "the length comment goes with the length error", line);
  if (comment == "OK") Require(single && letter == "O", "OK only for an O answer", line);
  if (comment.starts_with("NG")) Require(single && letter == "N", "NG only for an N answer", line);
  // Together with the checks above this fixes the text: for "@00O" with NoError both error texts
  // and NG are ruled out, so only OK is left.
  if (code == ClsData::NoError && single && (letter == "O" || letter == "N")) {
    Require(!comment.empty(), "a taken answer to one setting is explained", line);
  }
  return 0;
}
