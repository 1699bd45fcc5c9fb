/*
 * Pairs each API name with a factory that builds a new host for an address and port. Callers
 * select by these names, which are case-sensitive.
 */
#include "net/apis.h"

#include "net/classic_host.h"
#include "net/controller_host.h"

namespace tessaran_net {

std::vector<std::pair<std::string, HostFactory>> HostApis() {
  return {
      {"Controller", [](const std::string& address,
                        uint16_t port) { return std::make_unique<ControllerHost>(address, port); }},
      {"classic", [](const std::string& address,
                     uint16_t port) { return std::make_unique<ClassicHost>(address, port); }},
  };
}

}  // namespace tessaran_net
