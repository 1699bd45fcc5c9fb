#pragma once

// Why a command to a controller failed, in the one line the command prints on standard error,
// from the error code of its Outcome.

#include <string>
#include <system_error>

#include <tessaran/tessaran.h>

namespace Tessaran::Cli {

// "cannot connect to 127.0.0.1:40001 (connection refused)".
std::string ConnectFailure(const std::string& link, bool serial, std::error_code error);

// For a command that got no reply line to check. `linkOpen` tells a line the controller never
// ended from one cut short by its close.
std::string ReplyFailure(const Outcome& outcome, bool linkOpen);

// A refusal's comment ("NG 명령 불량 오류") with its number and meaning in English beside it:
// "NG 명령 불량 오류 (refused N01: unknown command)". Other comments come back as they are.
std::string WithRefusalInEnglish(const std::string& reply, const std::string& comment);

}  // namespace Tessaran::Cli
