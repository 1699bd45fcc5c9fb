/*
 * Builds a dimmer command with the library's own encoder, and a fixed reply to a status query that
 * keeps the query's first three characters.
 */
#include "support/frames.h"

#include "support/oracle.h"

namespace tessaran_test {

std::string DimmerFrame(int channel, int level, Tessaran::ClsData::ProtcolType protcol, int id) {
  Tessaran::ClsData d;
  d.setProtcol(protcol);
  d.setIdSetting(id);
  d.setChannel(channel);
  for (auto set : {&Tessaran::ClsData::setDimmer, &Tessaran::ClsData::setDimmer2,
                   &Tessaran::ClsData::setDimmer3, &Tessaran::ClsData::setDimmer4,
                   &Tessaran::ClsData::setDimmer5, &Tessaran::ClsData::setDimmer6,
                   &Tessaran::ClsData::setDimmer7, &Tessaran::ClsData::setDimmer8}) {
    (d.*set)(level);
  }
  std::string frame;
  std::string comment;
  d.MakeSendCommand(frame, comment);
  return frame;
}

std::optional<std::string> StatusAnswer(const std::string& frame) {
  // The size test comes first so that frame[3] exists. For "@05M..." the body becomes
  // "@05OF000,S00,L0", which Line turns into the answer.
  if (frame.size() < 4 || frame[0] != '@' || frame[3] != 'M') return std::nullopt;
  std::string body = frame.substr(0, 3);
  body.append("OF000,S00,L0");
  return Line(body);
}

}  // namespace tessaran_test
