#pragma once

#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "options.h"

namespace Tessaran::Cli {

// How a reply to the command is to be read.
enum class ReplyKind { Command, Query, NetworkSetting };

struct Request {
  ReplyKind kind = ReplyKind::Command;
  std::string frame;      // with its CR LF
  std::string comment;    // the encoder's readable comment
  std::string bareQuery;  // "@00QV" and so on, for the query reply check
  ClsData::CmdSetting sent;
  // netset: which setting, and its values as checked (address text, port number text)
  ClsData::CommunicationSettingType setting = ClsData::IpAddress;
  std::vector<std::string> values;
};

// True for the subcommands that send one command to a controller.
bool IsControllerCommand(const std::string& command);

// Whether the series has a frame for the command.
bool SeriesHasCommand(const std::string& command, int32_t series);

// Sets `data` up for the invocation's command and builds its frame; throws UsageError.
Request BuildRequest(const Invocation& inv, ClsData& data);

}  // namespace Tessaran::Cli
