#pragma once

// The frames of the scenarios' commands, and the classic reply check of their answers.

#include <tessaran/tessaran.h>

#include <string>

#include "net/host.h"

namespace tessaran_net {

struct Frame {
  std::string text;  // CR LF included
  Tessaran::ClsData::CmdSetting setting;
};

Frame MakeFrame(const Command& command);

// The classic reply check: true when `reply` (as received, CR LF included) accepts the command.
bool CheckReply(const Frame& frame, std::string reply);

}  // namespace tessaran_net
