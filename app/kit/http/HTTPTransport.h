#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/kit/http/Bytes.h"
#include "app/kit/http/HTTPResponse.h"

namespace corvane::app::kit {

// One request: method, absolute http or https URL, headers in order, body (empty for none), and
// its own time-out in seconds: when present it replaces the transport's request time-out for this
// request (absent: the transport's). `maxAnswerSize` bounds the answer's body in bytes, counted as
// it arrives (absent: `defaultMaxAnswerSize`); a larger answer fails with TransportError "The
// answer is too large.".
struct HTTPRequest {
  // Far above any answer of the service: the largest saved room state the core takes is 256 MiB.
  static constexpr std::size_t defaultMaxAnswerSize = std::size_t{256} << 20;
  // A refused redirect, or the answer of a host that only takes an upload: a few KiB of text.
  static constexpr std::size_t smallAnswerSize = std::size_t{8} << 10;

  std::string method = "GET";
  std::string url;
  HeaderList headers;
  Bytes body;
  std::optional<double> timeout;
  std::optional<std::size_t> maxAnswerSize;
  // False: a redirect answer is given back as it is, never followed.
  bool followRedirects = true;
};

// Sends a request and gives the answer, whatever its status. Fails with TransportError when no
// answer came; a cancelled task fails with async::CancelledError.
class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;
  virtual async::Task<HTTPResponse> send(HTTPRequest request) = 0;
};

}  // namespace corvane::app::kit
