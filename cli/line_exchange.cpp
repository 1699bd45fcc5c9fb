/*
 * Carries one request over a serial line and turns the reply into the command's Outcome.
 * TransactOnLine opens a Controller that lives only for this call, sends the request by one of two
 * ways, reports the write through the callback and passes the reply to Explain. A failure to open
 * or an empty reply returns early with only the error text set.
 */
#include "line_exchange.h"

#include <string>

namespace Tessaran::Cli {
namespace {

ControllerOptions LineOptions(const Options& options) {
  ControllerOptions o;
  o.serial = options.line;
  o.series = static_cast<ClsData::PowerType>(options.series);
  o.protocol = options.eia485 ? ClsData::ProtcolEia485 : ClsData::ProtcolTcpIp;
  o.id = options.id;
  o.checksum = options.checksum;
  o.unit = static_cast<ClsData::UnitChoice>(options.unit);
  o.reconnect = false;
  return o;
}

Tessaran::Outcome NetworkSetting(Controller& c, ClsData& data) {
  const auto which = static_cast<ClsData::CommunicationSettingType>(data.communicationSetting());
  switch (which) {
    case ClsData::IpAddress:
      return c.SetIpAddress(data.ipAddressSet());
    case ClsData::SubnetMask:
      return c.SetSubnetMask(data.subNetMask());
    case ClsData::DefaultGatWay:
      return c.SetDefaultGateway(data.defaultGateway());
    case ClsData::ReceivePort:
      return c.SetReceivePort(data.receivePortNo());
    case ClsData::ReturnAddress:
      return c.SetReturnAddress(data.returnIpAddress());
    case ClsData::ReturnPort:
      return c.SetReturnPort(data.returnPortNo());
    default:
      // Any other setting type is sent as address, mask, gateway and receive port together.
      return c.SetNetwork(
          {data.ipAddressSet(), data.subNetMask(), data.defaultGateway(), data.receivePortNo()});
  }
}

}  // namespace

Outcome TransactOnLine(const Options& options, ClsData& data, const Request& request,
                       const std::function<void()>& sent) {
  Outcome out;
  Controller c(LineOptions(options));
  if (const Tessaran::Outcome opened = c.Connect(); !opened) {
    out.error = "cannot open " + options.line.device + ": " + opened.error.message();
    return out;
  }
  const Tessaran::Outcome done =
      request.kind == ReplyKind::NetworkSetting ? NetworkSetting(c, data) : c.Execute(request.sent);
  // Runs after the exchange has ended, also when no reply came; skipped if nothing was written or
  // no callback was given.
  if (done.writes > 0 && sent) sent();
  if (done.reply.empty()) {
    out.error = "no reply (" + done.error.message() + ")";
    return out;
  }
  return Explain(data, request, done.reply + "\r\n");
}

}  // namespace Tessaran::Cli
