#include "exchange.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

#include "failure.h"

namespace Tessaran::Cli {
namespace {

constexpr char kAccept[] = "○";
constexpr char kRefuse[] = "×";

// An answer letter "O" at its place, in a line already freed of CR and LF.
bool AnsweredO(const std::string& line) {
  return line.size() > 3 && line[3] == 'O';
}

struct ReceiveResult {
  std::mutex mutex;
  bool done = false;
  ClsData::ErrorCode code = ClsData::Timeout;
  std::string text;
};

// The library explains the reply to one setting only; the reply to all four is the same frame,
// so it is read as if it answered the first.
std::string SettingsComment(ClsData& data, const std::string& reply) {
  const auto all = data.communicationSetting();
  data.setCommunicationSetting(ClsData::IpAddress);
  std::string line = reply;
  std::string comment;
  data.CheckReceiveCommandComSet(line, comment);
  data.setCommunicationSetting(all);
  return comment;
}

}  // namespace

Outcome Explain(ClsData& data, const Request& request, std::string reply) {
  Outcome out;
  ClsData::ErrorCode rc = ClsData::NoError;
  switch (request.kind) {
    case ReplyKind::Command:
      rc = data.CheckReceiveCommand(reply, out.comment, request.sent, data.protcol(), out.decision);
      out.reply = reply;
      break;
    case ReplyKind::Query: {
      std::string line = reply;
      rc = data.CheckReceiveCommand_settingcheck(line, request.bareQuery, data.protcol());
      out.comment = line;
      std::erase_if(reply, [](char c) { return c == '\r' || c == '\n'; });
      out.reply = reply;
      out.decision = rc == ClsData::NoError && AnsweredO(reply) ? kAccept : kRefuse;
      break;
    }
    case ReplyKind::NetworkSetting:
      rc = data.CheckReceiveCommandComSet(reply, out.comment);
      out.reply = reply;
      out.decision = rc == ClsData::NoError && AnsweredO(reply) ? kAccept : kRefuse;
      if (rc == ClsData::NoError && out.comment.empty()) out.comment = SettingsComment(data, reply);
      break;
  }
  std::erase_if(out.reply, [](char c) { return c == '\r' || c == '\n'; });
  if (rc != ClsData::NoError && out.comment.empty()) out.comment = ToString(rc);
  out.status = rc == ClsData::NoError && out.decision == kAccept ? kAccepted : kRefused;
  return out;
}

Outcome Transact(const Options& options, ClsData& data, const Request& request,
                 const std::function<void()>& sent) {
  Outcome out;
  const FailureWatch watch;
  ClsTcpIpComTh com(options.host, options.port);
  if (!com.Open()) {
    out.error = watch.ConnectFailed(options.host + ":" + std::to_string(options.port));
    return out;
  }
  auto result = std::make_shared<ReceiveResult>();
  try {
    com.Send(request.frame);
  } catch (const std::system_error& e) {
    out.error = std::string("write failed: ") + e.what();
    return out;
  }
  if (sent) sent();
  const bool started = com.ReceiveStart([result](ClsData::ErrorCode code, const std::string& text) {
    const std::lock_guard lock(result->mutex);
    result->code = code;
    result->text = text;
    result->done = true;
  });
  if (!started) {
    out.error = "cannot read from the connection";
    return out;
  }
  // The transport gives up by itself after its retries; the bound here is only a backstop.
  MessageLoop::RunUntil(
      [&] {
        const std::lock_guard lock(result->mutex);
        return result->done;
      },
      std::chrono::seconds(15));
  com.Close();
  const std::lock_guard lock(result->mutex);
  if (!result->done || result->code != ClsData::NoError) {
    out.error = watch.NoReply(result->code);
    return out;
  }
  return Explain(data, request, result->text);
}

}  // namespace Tessaran::Cli
