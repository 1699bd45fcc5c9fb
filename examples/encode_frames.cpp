// Prints the command frames and comments of a few commands, without any controller.
#include <tessaran/tessaran.h>

#include <iostream>
#include <string>

namespace {

using Tessaran::ClsData;

void Show(const ClsData& data) {
  std::string frame;
  std::string comment;
  const ClsData::ErrorCode rc = data.MakeSendCommand(frame, comment);
  if (rc != ClsData::NoError) {
    // The record asks for a command the series or channel cannot take: no frame is built.
    std::cout << "no frame: " << Tessaran::ToString(rc) << '\n';
    return;
  }
  frame.resize(frame.size() - 2);  // the CR LF would only blur the listing
  std::cout << frame << "  " << comment << '\n';
}

}  // namespace

int main() {
  ClsData data;
  data.setMode(ClsData::ModeDimmer);
  data.setChannel(ClsData::Ch1);
  data.setDimmer(100);
  Show(data);

  data.setChannel(ClsData::Ch4);
  data.setMode(ClsData::ModeLight);
  data.setLightMode4(ClsData::_600us);
  Show(data);

  data.setMode(ClsData::ModePowerOnOff);
  data.setChannel(ClsData::ChAll);
  Show(data);

  data.setMode(ClsData::ModeDimmer);  // all channels cannot take a dimmer level
  Show(data);

  data.setPowerSeries(ClsData::PowerSeriesPFBR);
  data.setChannel(ClsData::Ch1);
  data.setDimmer(1023);
  Show(data);

  data.setProtcol(ClsData::ProtcolEia485);
  data.setMode(ClsData::ModeVersionCheck);
  Show(data);
  return 0;
}
