// Winsock is started once for as long as the library is loaded, as Asio does for its own
// sockets, so every socket call of the classic stack and the resolver finds it ready.

#include "tessaran/util/internal/socket_api.h"

namespace Tessaran::platform {
namespace {

class Winsock {
 public:
  Winsock() {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (started_) ::WSACleanup();
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;

 private:
  bool started_ = false;
};

const Winsock winsock;

}  // namespace
}  // namespace Tessaran::platform
