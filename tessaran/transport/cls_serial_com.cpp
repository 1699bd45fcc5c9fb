#include "tessaran/transport/cls_serial_com.h"

#include <string>
#include <utility>

#include "tessaran/transport/internal/command_core.h"
#include "tessaran/transport/internal/serial_client.h"
#include "tessaran/transport/internal/transport_texts.h"
#include "tessaran/transport/output.h"

namespace Tessaran {
namespace {

using std::chrono::milliseconds;
using transport::LineStream;
using transport::SerialClient;
namespace texts = transport::texts;

constexpr milliseconds kReadTimeout{4000};

// The one serial step of Open: open and set up the line; the core does the rest.
transport::CommandCore::Connector LineConnector(SerialLineOptions line) {
  return [line = std::move(line)](LineStream& stream) {
    auto& client = static_cast<SerialClient&>(stream);
    const transport::SerialStatus status = client.Connect(line);
    if (status.ok()) return true;
    WriteDebug("Open " + line.device + ": " + status.Message() + "\n");
    return false;
  };
}

SerialLineOptions Line(std::string device, int32_t baud) {
  SerialLineOptions line;
  line.device = std::move(device);
  line.baud = baud > 0 ? static_cast<unsigned>(baud) : 0;
  return line;
}

}  // namespace

ClsSerialCom::ClsSerialCom(std::string device, int32_t baud)
    : ClsSerialCom(Line(std::move(device), baud)) {}

// A transport that could not be built (no descriptor left for its events) fails its Open with
// the box and does nothing else, as ClsTcpIpComTh does.
ClsSerialCom::ClsSerialCom(SerialLineOptions line) {
  Ip_Id = line.device;
  try {
    core_ = std::make_shared<transport::CommandCore>(
        std::make_shared<SerialClient>(), LineConnector(std::move(line)),
        transport::Timeline{kReadTimeout, milliseconds(SendRetryTime),
                            milliseconds(ReceiveRetryTime), RetryCount},
        [enabled = EnableMsgSwitch()](const std::string& text, const std::string& caption) {
          ErrorMsg(*enabled, text, MessageBoxIcon::Error, caption);
        });
  } catch (const std::exception& e) {
    WriteDebug(std::string("ClsSerialCom: ") + e.what() + "\n");
  }
}

ClsSerialCom::~ClsSerialCom() {
  if (core_) core_->Shutdown();
}

// Each call holds its own owner of the core: a callback run inside it may destroy this object.
bool ClsSerialCom::Open() {
  if (const auto core = core_) return core->Open();
  ErrorMsg(texts::kConnect, MessageBoxIcon::Error, texts::kConnectCaption);
  return false;
}
void ClsSerialCom::Close() {
  if (const auto core = core_) core->Close();
}
void ClsSerialCom::Send(const std::string& str) {
  if (const auto core = core_) core->Send(str);
}
bool ClsSerialCom::ReceiveStart(MyThreadCallback callback) {
  const auto core = core_;
  return core && core->ReceiveStart(std::move(callback));
}
void ClsSerialCom::Abort() {
  if (const auto core = core_) core->Abort();
}

}  // namespace Tessaran
