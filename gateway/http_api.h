#pragma once

// The gateway's HTTP face: a JSON API over the Hub, its events as a Server-Sent Events stream,
// and the web panel's files. Routes and answers are described in gateway/openapi.json.
//
//   HttpApi api([&] { return hub; }, access, panelDir, log);
//   api.Start();          // binds access.listen:access.port, serves on its own threads
//   api.port();           // the port bound (access.port 0 picks one)
//   api.Stop();           // ends every stream and request, then returns
//
// Every write needs "Authorization: Bearer <token>" (401 without; the token is never logged);
// reads too when access.openReads is off (the event stream, which a browser cannot give a
// header, also takes ?token=). Bodies over limits.maxBody get 413, a client over its rate 429,
// bad input 400/404/422 with {"error": "..."}, and none of them sends anything.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/config.h"
#include "gateway/hub.h"

namespace Tessaran::Gateway {

using Log = std::function<void(std::string_view line)>;

class HttpApi {
 public:
  // `hub` gives the hub to serve each request with (a reload may replace it).
  HttpApi(std::function<std::shared_ptr<Hub>()> hub, Access access, std::string panelDir, Log log);
  ~HttpApi();  // stops
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  // Binds and starts serving; throws std::runtime_error when the address cannot be bound.
  void Start();
  void Stop();
  uint16_t port() const;

  // A new write token from now on (a reload).
  void SetToken(std::string token);
  // Ends the open event streams (their clients reconnect, to a reloaded hub).
  void EndStreams();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Tessaran::Gateway
