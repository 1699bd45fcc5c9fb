/*
 * Turns a controller's options into a factory that a LinkSession calls with its own strand; the
 * factory holds copies, so it may run after `options` is gone, as Relink's posted call can.
 */
#include "tessaran/controller/internal/link_factory.h"

#include "tessaran/controller/internal/serial_link.h"
#include "tessaran/controller/internal/tcp_link.h"

namespace Tessaran::controller_internal {

LinkSession::LinkFactory MakeLinkFactory(const ControllerOptions& options) {
  // A named device wins even when a host and port are set too.
  if (!options.serial.device.empty()) {
    return [line = options.serial](const LinkSession::Strand& strand) {
      return std::make_unique<SerialLink>(strand, line);
    };
  }
  // The port is checked (1 to 65535) before the link is ever opened.
  TcpTarget target{options.host, static_cast<uint16_t>(options.port), options.connectTimeout,
                   options.keepalive};
  // Covers every write of a command timing out in turn: 3 writes at 500 ms give 1.5 s.
  target.replyBound = options.replyTimeout * options.writesPerCommand;
  return [target](const LinkSession::Strand& strand) {
    return std::make_unique<TcpLink>(strand, target);
  };
}

}  // namespace Tessaran::controller_internal
