/*
 * Builds a command's frame together with the settings that describe it, and later checks the reply
 * against those settings. A reply must therefore be checked with the Frame of its own command.
 */
#include "net/frames.h"

#include "support/frames.h"

namespace tessaran_net {

using Tessaran::ClsData;

Frame MakeFrame(const Command& command) {
  Frame frame;
  // Commands count channels from 1 to 8, the frames and settings from 0 to 7, so channel 3 becomes
  // 2.
  const int channel = command.channel - 1;
  frame.setting.channel = channel;
  if (command.kind == Command::Kind::SetLevel) {
    frame.text = tessaran_test::DimmerFrame(channel, command.level);
    frame.setting.mode = ClsData::ModeDimmer;
    frame.setting.dimmer = command.level;
    return frame;
  }
  ClsData data;
  data.setMode(ClsData::ModeCheckSettingStatus);
  data.setChannel(channel);
  std::string comment;
  data.MakeSendCommand(frame.text, comment);
  frame.setting.mode = ClsData::ModeCheckSettingStatus;
  return frame;
}

bool CheckReply(const Frame& frame, std::string reply) {
  ClsData data;
  std::string comment;
  std::string decision;
  return data.CheckReceiveCommand(reply, comment, frame.setting, ClsData::ProtcolTcpIp, decision) ==
         ClsData::NoError;
}

}  // namespace tessaran_net
