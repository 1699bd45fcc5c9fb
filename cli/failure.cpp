#include "failure.h"

#include <mutex>
#include <string_view>

#include "exchange.h"

namespace Tessaran::Cli {
namespace {

// The caption the transport gives the box of a connection its peer has closed.
constexpr std::string_view kPeerClosedCaption = "서버 연결 오류";
constexpr std::string_view kUnendedMarker = " bytes without line end";

}  // namespace

struct FailureWatch::Seen {
  std::mutex mutex;
  std::string caption;  // of the first box
  std::string text;
  std::string unended;  // the debug line about bytes without a line end
};

FailureWatch::FailureWatch() : seen_(std::make_shared<Seen>()) {
  previousBox_ = SetMessageBoxHandler(
      [seen = seen_](const std::string& text, const std::string& caption, MessageBoxIcon) {
        const std::lock_guard lock(seen->mutex);
        if (!seen->caption.empty()) return;
        seen->caption = caption;
        seen->text = text;
      });
  previousDebug_ = SetDebugWriter([seen = seen_](const std::string& line) {
    const auto at = line.find(kUnendedMarker);
    if (at == std::string::npos) return;
    const auto colon = line.rfind(": ", at);
    const std::size_t start = colon == std::string::npos ? 0 : colon + 2;
    const std::lock_guard lock(seen->mutex);
    seen->unended = line.substr(start, at - start);
  });
}

FailureWatch::~FailureWatch() {
  SetDebugWriter(std::move(previousDebug_));
  SetMessageBoxHandler(std::move(previousBox_));
}

std::string FailureWatch::ConnectFailed(const std::string& endpoint) const {
  const std::lock_guard lock(seen_->mutex);
  std::string reason = "cannot connect to " + endpoint;
  if (!seen_->caption.empty()) reason += " (" + seen_->caption + ": " + seen_->text + ")";
  return reason;
}

std::string FailureWatch::NoReply(ClsData::ErrorCode code) const {
  const std::lock_guard lock(seen_->mutex);
  std::string unended =
      seen_->unended.empty() ? "" : "reply without line end (" + seen_->unended + " bytes)";
  if (seen_->caption == kPeerClosedCaption) {
    return "connection closed by the controller" + (unended.empty() ? "" : " after a " + unended);
  }
  if (!seen_->caption.empty()) {
    return "cannot read the reply (" + seen_->caption + ": " + seen_->text + ")";
  }
  if (!unended.empty()) return unended;
  return "no reply (" + std::string(ToString(code)) + ")";
}

}  // namespace Tessaran::Cli
