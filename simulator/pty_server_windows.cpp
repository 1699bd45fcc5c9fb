#include "simulator/pty_server.h"

#include <cerrno>
#include <system_error>

// Windows has no pseudo-terminals; a serial simulator there needs a virtual COM port pair from
// a driver, which is not ours to install. The server refuses to start, as on a POSIX system
// without ptys, and the TCP simulator serves instead.

namespace Tessaran::Simulator {

class PtyServer::Loop {};

PtyServer::PtyServer(const PtyOptions& options) : bus_(options.controller, options.ids) {
  throw std::system_error(ENOSYS, std::generic_category(),
                          "pseudo-terminals exist on POSIX systems only");
}

PtyServer::~PtyServer() = default;

std::string PtyServer::path() const {
  const std::lock_guard lock(pathMutex_);
  return path_;
}

void PtyServer::Stop() {}

ControllerState PtyServer::state(int id) const {
  const std::lock_guard lock(busMutex_);
  return bus_.state(id);
}

PtyCounters PtyServer::counters() const {
  const std::lock_guard lock(countersMutex_);
  return counters_;
}

bool PtyServer::WaitFor(const std::function<bool(const PtyCounters&)>& done,
                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(countersMutex_);
  return countersChanged_.wait_for(lock, timeout, [&] { return done(counters_); });
}

}  // namespace Tessaran::Simulator
