#include "tessaran/controller/internal/tcp_link.h"

#include <cerrno>

#include "tessaran/controller/internal/dead_peer.h"
#include "tessaran/transport/internal/descriptor_io.h"
#include "tessaran/transport/internal/tcp_connect.h"
#include "tessaran/util/internal/socket_calls.h"

namespace Tessaran::controller_internal {

std::optional<asio::ip::address> NumericAddress(const std::string& host) {
  if (host == "localhost") return asio::ip::make_address_v4("127.0.0.1");
  asio::error_code error;
  auto address = asio::ip::make_address(host, error);
  if (error) return std::nullopt;
  return address;
}

std::error_code LinkErrorCode(const asio::error_code& error) {
  if (!error) return {};
  if (error == asio::error::operation_aborted) return Errc::Cancelled;
  if (error == asio::error::connection_refused) return Errc::ConnectionRefused;
  if (error == asio::error::host_unreachable || error == asio::error::network_unreachable) {
    return Errc::HostUnreachable;
  }
  // A failed send reports a portable errno value (generic category), Asio its system's code.
  if (error == asio::error::eof || error == asio::error::connection_reset ||
      error == asio::error::broken_pipe || error == std::errc::connection_reset ||
      error == std::errc::broken_pipe) {
    return Errc::ClosedByController;
  }
  // Keepalive probes or retransmissions went unanswered: nobody closed anything.
  if (error == asio::error::timed_out) return Errc::StoppedAnswering;
  if (error == asio::error::no_descriptors ||
      error == asio::error_code(ENFILE, asio::system_category())) {
    return Errc::TooManyOpenFiles;
  }
  return Errc::LinkError;
}

TcpLink::TcpLink(const Strand& strand, TcpTarget target)
    : target_(std::move(target)), socket_(strand) {}

void TcpLink::Open(Handler done) {
  Close();
  const auto address = NumericAddress(target_.host);
  if (!address) {
    asio::post(socket_.get_executor(), [done = std::move(done)] { done(Errc::InvalidOptions); });
    return;
  }
  // The timer and the connect race; whichever ends first decides, on this strand. A connect
  // that ends as the timer fires decides first, though the timer's handler may run after it.
  // The timer lives only as long as the connect: an open link keeps no memory for it. A connect
  // that a close cut short may end after the next Open began: it leaves that one alone.
  auto race = std::make_shared<ConnectRace>();
  race_ = race;
  connectTimer_ = std::make_unique<StrandTimer>(socket_.get_executor());
  connectTimer_->expires_after(target_.connectTimeout);
  connectTimer_->async_wait([this, race](const asio::error_code& error) {
    // Ended here, the connect's handler is still to come and keeps the link alive.
    if (error || race->connectEnded || race != race_) return;
    race->timedOut = true;
    asio::error_code ignored;
    socket_.close(ignored);
  });
  socket_.async_connect({*address, target_.port},
                        [this, race, done = std::move(done)](const asio::error_code& error) {
                          race->connectEnded = true;
                          if (race != race_) return done(Errc::Cancelled);
                          race_.reset();
                          connectTimer_.reset();
                          if (race->timedOut) return done(Errc::ConnectTimeout);
                          if (error) return done(LinkErrorCode(error));
                          Configure();
                          done({});
                        });
}

void TcpLink::Configure() {
  asio::error_code ignored;
  // Asio keeps the write interest its connect registered, and every later wait for input
  // re-arms it too (EPOLL_CTL_MOD), so each reported the socket writable and woke the engine
  // for nothing. Registered afresh, the socket asks for input alone.
  Detach();
  Attach();
  socket_.non_blocking(true, ignored);
  const KeepaliveOptions& k = target_.keepalive;
  const transport::TcpOptions::Keepalive keepalive{k.enabled, static_cast<int>(k.idle.count()),
                                                   static_cast<int>(k.interval.count()), k.probes};
  transport::ApplyTcpOptions(Descriptor(), {0, true, keepalive});
  if (k.enabled) BoundDeadPeer(Descriptor(), k, target_.replyBound);
}

// A controller that closed must show as an error code, never as SIGPIPE (SendNow sees to it).
std::size_t TcpLink::SendSome(std::string_view bytes, std::error_code& error) {
  const transport::MovedNow sent =
      transport::SendNow(Descriptor(), bytes, transport::Medium::Socket);
  // A failed send reports a portable errno value.
  if (sent.error != 0) error = LinkErrorCode(asio::error_code(sent.error, std::generic_category()));
  return sent.size;
}

// Only where a readiness reactor wakes the engine for every segment of a registered socket;
// a completion port wakes nobody for a socket without operations.
void TcpLink::Detach() {
#if !defined(_WIN32)
  if (detached_ || !socket_.is_open()) return;
  asio::error_code error;
  protocol_ = socket_.local_endpoint(error).protocol();
  if (error) return;
  const int fd = static_cast<int>(socket_.release(error));
  if (error) return;
  fd_ = fd;
  detached_ = true;
#endif
}

// Failing, it stays detached: the wait then fails on the closed socket, and Close closes fd_.
void TcpLink::Attach() {
  if (!detached_) return;
  asio::error_code error;
  socket_.assign(protocol_, fd_, error);
  if (error) return;
  socket_.non_blocking(true, error);  // asio forgets it on release
  detached_ = false;
}

void TcpLink::WaitWritable(Handler ready) {
  Attach();
  socket_.async_wait(
      asio::socket_base::wait_write,
      [ready = std::move(ready)](const asio::error_code& error) { ready(LinkErrorCode(error)); });
}

void TcpLink::WaitReadable(ReadyCall ready) {
  Attach();
  socket_.async_wait(
      asio::socket_base::wait_read,
      [ready = std::move(ready)](const asio::error_code& error) { ready(LinkErrorCode(error)); });
}

std::size_t TcpLink::ReadSome(std::span<char> buffer, std::error_code& error) {
  error.clear();
  if (detached_) return ReadDetached(buffer, error);
  asio::error_code e;
  const std::size_t n = socket_.read_some(asio::buffer(buffer.data(), buffer.size()), e);
  if (e == asio::error::would_block || e == asio::error::try_again) return 0;
  if (e) error = LinkErrorCode(e);
  return n;
}

// What read_some does, on the descriptor asio no longer holds.
std::size_t TcpLink::ReadDetached(std::span<char> buffer, std::error_code& error) const {
  const transport::MovedNow read = transport::ReadNow(fd_, buffer, transport::Medium::Socket);
  if (read.ended) {
    error = LinkErrorCode(asio::error::eof);
  } else if (read.error != 0) {
    error = LinkErrorCode(asio::error_code(read.error, asio::system_category()));
  }
  return read.size;
}

TcpLink::~TcpLink() {
  CloseDetached();
}

void TcpLink::CloseDetached() {
  if (!detached_) return;
  platform::ShutdownSocket(fd_);
  platform::CloseDescriptor(fd_);
  detached_ = false;
}

void TcpLink::Close() {
  CloseDetached();
  asio::error_code ignored;
  connectTimer_.reset();
  race_.reset();
  DropWrites();
  if (socket_.is_open()) {
    socket_.shutdown(asio::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
  }
}

}  // namespace Tessaran::controller_internal
