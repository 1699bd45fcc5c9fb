#pragma once

// The socket calls the byte layer makes, one spelling for POSIX and Windows. Descriptors stay
// ints on both: a Winsock SOCKET is a kernel handle, whose value fits in 32 bits. Errors are
// errno values on both (Winsock's codes are mapped), so callers test EAGAIN and EINTR alike.

#include <cstddef>

#include "tessaran/util/internal/socket_api.h"

namespace Tessaran::platform {

// One entry for Poll: poll()'s struct, with an int descriptor on every platform.
struct PollEntry {
  int fd;
  short events;
  short revents;
};

// poll() over sockets; -1 and SocketError() on failure.
int Poll(PollEntry* entries, std::size_t count, int timeoutMs);

// The errno value of the last failed socket call on this thread.
int SocketError();

// A non-blocking stream socket that programs the process starts do not inherit; -1 on failure.
int OpenStreamSocket(int family);
// Starts connecting a non-blocking socket: 0 when connected at once, else an errno value
// (EINPROGRESS while it goes on).
int ConnectSocket(int fd, const sockaddr* address, socklen_t length);
// The next pending connection, non-blocking and not inherited, or -1.
int AcceptSocket(int listening, sockaddr* peer, socklen_t* length);
// send() and recv() that never block and never raise SIGPIPE.
long SendSome(int fd, const char* data, std::size_t size);
long ReceiveSome(int fd, char* data, std::size_t size);
void ShutdownSocket(int fd);
void CloseDescriptor(int fd);
// The error a finished non-blocking connect left (SO_ERROR), 0 for none, -1 when unreadable.
int PendingSocketError(int fd);
// Keepalive probes after `idleS` seconds of silence, then every `intervalS` seconds, `probes`
// of them (Windows fixes the count at ten). Best effort: a system without a knob keeps its own.
void TuneKeepalive(int fd, int idleS, int intervalS, int probes);
// How long sent bytes may stay unacknowledged before the connection fails: TCP_USER_TIMEOUT on
// Linux, TCP_MAXRT (whole seconds, rounded up) on Windows. Best effort.
void BoundUnacknowledged(int fd, unsigned ms);
// A listening socket may take its port again while old connections linger (SO_REUSEADDR on
// POSIX; Windows allows that already, and its SO_REUSEADDR would let others take the port).
void AllowAddressReuse(int fd);
bool BindAndListen(int fd, const sockaddr* address, socklen_t length);
bool LocalAddress(int fd, sockaddr* address, socklen_t* length);
// setsockopt() with an int value; false on failure.
bool SetIntOption(int fd, int level, int name, int value);

}  // namespace Tessaran::platform
