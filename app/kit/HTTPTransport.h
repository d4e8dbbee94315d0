#pragma once

#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/kit/Bytes.h"
#include "app/kit/HTTPResponse.h"

namespace corvane::app::kit {

// One request: method, absolute http or https URL, headers in order, body (empty for none), and
// its own time-out in seconds: when present it replaces the transport's request time-out for this
// request (absent: the transport's).
struct HTTPRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  Bytes body;
  std::optional<double> timeout;
};

// Sends a request and gives the answer, whatever its status. Fails with TransportError when no
// answer came; a cancelled task fails with async::CancelledError.
class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;
  virtual async::Task<HTTPResponse> send(HTTPRequest request) = 0;
};

}  // namespace corvane::app::kit
