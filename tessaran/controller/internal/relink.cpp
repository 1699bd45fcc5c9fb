/*
 * Moves a session to another serial device by changing the path in a copy of its options and
 * relinking with a factory made from it. Refusals are posted, so done never runs inside the call.
 */
#include "tessaran/controller/internal/relink.h"

#include "tessaran/controller/internal/link_factory.h"

namespace Tessaran::controller_internal {

void RelinkToDevice(const std::shared_ptr<LinkSession>& session, const std::string& device,
                    Completion<Outcome> done) {
  if (device.empty() || session->options().serial.device.empty()) {
    return asio::post(session->strand(), [done = std::move(done)] {
      Outcome out;
      out.error = make_error_code(Errc::InvalidOptions);
      done(std::move(out));
    });
  }
  ControllerOptions moved = session->options();
  moved.serial.device = device;
  session->Relink(MakeLinkFactory(moved), std::move(done));
}

}  // namespace Tessaran::controller_internal
