#include "tessaran/transport/cls_tcp_ip_com_th.h"

#include <string>
#include <utility>

#include "tessaran/transport/internal/command_core.h"
#include "tessaran/transport/internal/tcp_client.h"
#include "tessaran/transport/internal/transport_texts.h"
#include "tessaran/transport/output.h"

namespace Tessaran {
namespace {

using std::chrono::milliseconds;
using transport::LineStream;
using transport::TcpClient;
namespace texts = transport::texts;

constexpr milliseconds kReadTimeout{4000};

// The one TCP step of Open: connect within `wait`; the core does the rest.
transport::CommandCore::Connector TcpConnector(std::string ipId, int32_t port, milliseconds wait) {
  return [ipId = std::move(ipId), port, wait](LineStream& stream) {
    auto& client = static_cast<TcpClient&>(stream);
    WriteDebug(std::string("connected =") + (client.Connected() ? "True" : "False") + "\n");
    const transport::ConnectResult r = client.Connect(ipId, port, wait);
    if (r.outcome == transport::ConnectResult::Connected) return true;
    WriteDebug("Open " + ipId + ":" + std::to_string(port) + ": " + r.status.Message() + "\n");
    if (r.outcome == transport::ConnectResult::TimedOut) client.Close();
    return false;
  };
}

}  // namespace

// A transport that could not be built (no descriptor left for its events) fails its Open with
// the box and does nothing else, so that a host sees one failed connect and not an exception.
ClsTcpIpComTh::ClsTcpIpComTh(std::string ip, int32_t port) {
  Ip_Id = std::move(ip);
  try {
    core_ = std::make_shared<transport::CommandCore>(
        std::make_shared<TcpClient>(), TcpConnector(Ip_Id, port, milliseconds(ConnectWaitTime)),
        transport::Timeline{kReadTimeout, milliseconds(SendRetryTime),
                            milliseconds(ReceiveRetryTime), RetryCount},
        [enabled = EnableMsgSwitch()](const std::string& text, const std::string& caption) {
          ErrorMsg(*enabled, text, MessageBoxIcon::Error, caption);
        });
  } catch (const std::exception& e) {
    WriteDebug(std::string("ClsTcpIpComTh: ") + e.what() + "\n");
  }
}

ClsTcpIpComTh::~ClsTcpIpComTh() {
  if (core_) core_->Shutdown();
}

// Each call holds its own owner of the core: a callback run inside it may destroy this object.
bool ClsTcpIpComTh::Open() {
  if (const auto core = core_) return core->Open();
  ErrorMsg(texts::kConnect, MessageBoxIcon::Error, texts::kConnectCaption);
  return false;
}
void ClsTcpIpComTh::Close() {
  if (const auto core = core_) core->Close();
}
void ClsTcpIpComTh::Send(const std::string& str) {
  if (const auto core = core_) core->Send(str);
}
bool ClsTcpIpComTh::ReceiveStart(MyThreadCallback callback) {
  const auto core = core_;
  return core && core->ReceiveStart(std::move(callback));
}
void ClsTcpIpComTh::Abort() {
  if (const auto core = core_) core->Abort();
}

}  // namespace Tessaran
