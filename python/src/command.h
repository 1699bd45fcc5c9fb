#pragma once

// One command of the controllers' language, named as Python calls it ("level", "light_mode",
// "power", "status", ..., "network"), built into a frame offline. encode() returns it, and
// check_reply() reads a reply against it.
//
// A name the series lacks, a value of the wrong type or outside what the frame can carry, and
// a channel the command cannot take are usage errors (ValueError, TypeError).

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include <tessaran/tessaran.h>

#include "link_settings.h"

namespace Tessaran::Python {

// How a reply to the command is read.
enum class ReplyKind { Command, Query, NetworkSetting };

struct Command {
  std::string name;
  LinkSettings link;
  ReplyKind kind = ReplyKind::Command;
  std::string frame;      // with its CR LF
  std::string comment;    // the encoder's readable comment
  std::string bareQuery;  // "@00QV" and so on, for the query reply check
  ClsData::CmdSetting sent;
};

// An int (or an int-like enumeration member, LightMode) from lo to hi: TypeError for anything
// else, True and False included; ValueError naming the range for one outside it.
int32_t Number(const pybind11::object& value, long lo, long hi, const char* what);
// True or False and nothing else, None included.
bool Switch(const pybind11::object& value, const char* what);

// Every name, in the order the help texts list them.
const std::vector<std::string>& CommandNames();

// Sets `data` up with the link and the command and builds its frame.
Command BuildCommand(ClsData& data, const std::string& name, const pybind11::object& value,
                     int32_t channel, const LinkSettings& link);

}  // namespace Tessaran::Python
