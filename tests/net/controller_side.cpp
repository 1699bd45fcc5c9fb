/*
 * Keeps a row of simulated controllers, each with its own log, and builds every server on a thread
 * inside the controller's namespace. Stop empties a slot and Start fills it with a new server,
 * while the log stays and goes on collecting. SetFaults needs a running server in its slot.
 */
#include "net/controller_side.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>

#include "tessaran/transport/internal/unique_fd.h"

namespace tessaran_net {

namespace Sim = Tessaran::Simulator;

void InNetworkNamespace(const std::string& netns, const std::function<void()>& work) {
  std::exception_ptr failure;
  // setns moves only the calling thread, so the caller's own namespace is untouched. Joining at
  // once keeps the captured references valid and makes failure readable without a lock.
  std::thread([&] {
    try {
      const std::string path = "/run/netns/" + netns;
      const Tessaran::transport::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd) throw std::system_error(errno, std::generic_category(), "open " + path);
      if (::setns(fd.get(), CLONE_NEWNET) != 0) {
        throw std::system_error(errno, std::generic_category(), "setns " + path);
      }
      work();
    } catch (...) {
      // An exception that left the thread's function would terminate the process, so it is carried
      // over and rethrown in the caller.
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
}

ControllerSide::ControllerSide(std::string netns, std::string address, uint16_t firstPort,
                               int count)
    : netns_(std::move(netns)), address_(std::move(address)), firstPort_(firstPort) {
  for (int i = 0; i < count; ++i) {
    // Held by pointer, so a log keeps its address as the vector grows; the sinks point to it.
    logs_.push_back(std::make_unique<ExchangeLog>());
    servers_.emplace_back();
    Start(i);
  }
}

// servers_ is declared after logs_ and so destroyed first, before the logs its sinks write to.
ControllerSide::~ControllerSide() = default;

void ControllerSide::Stop(int index) {
  servers_[static_cast<std::size_t>(index)].reset();
}

void ControllerSide::Start(int index) {
  Sim::Options options;
  options.address = address_;
  options.port = port(index);
  // The start number is shared by all simulators: with three of them the constructor uses 1 to 3,
  // and the first restart gets 4.
  options.log = log(index).Sink(++starts_);
  auto& slot = servers_[static_cast<std::size_t>(index)];
  // The old server must be gone before the new one is built, since both use the same port.
  slot.reset();
  InNetworkNamespace(netns_, [&] { slot = std::make_unique<Sim::Server>(std::move(options)); });
}

void ControllerSide::SetFaults(const Sim::Faults& faults, int index) {
  servers_[static_cast<std::size_t>(index)]->SetFaults(faults);
}

}  // namespace tessaran_net
