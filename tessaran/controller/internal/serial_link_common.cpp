// What a serial link does the same way on every system.
#include "tessaran/controller/internal/serial_link.h"

namespace Tessaran::controller_internal {

SerialLink::SerialLink(const asio::strand<asio::io_context::executor_type>& strand,
                       SerialLineOptions line)
    : strand_(strand), line_(std::move(line)), port_(strand) {}

void SerialLink::Open(Handler done) {
  Close();
  const std::error_code error = OpenPort();
  asio::post(strand_, [done = std::move(done), error] { done(error); });
}

}  // namespace Tessaran::controller_internal
