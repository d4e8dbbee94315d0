#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/InFlightCount.h"

namespace corvane::app::kit {

class NetworkSession;

// HTTP over QNetworkAccessManager. The manager lives on a network thread of the transport's own;
// `send` hands the request to it and resumes the calling task, on its own executor, with the
// answer. Any number of sends may run at once, from any thread.
//
// - Request time-out: the transfer time-out (no bytes moving for that long fails the send with
//   `isTimeout`). Resource time-out, the larger of it and 60 s: a deadline for the whole send.
//   A request's own `timeout` replaces the request time-out for that send, and the deadline for
//   the whole send is then at least as long; one that is negative or not finite fails the send.
// - No cookies are sent or kept, nothing is cached, a missing network fails at once.
// - Redirects are followed except to a less safe scheme; a request carrying "Authorization"
//   follows only redirects to its own origin, and otherwise gets the redirect answer itself.
// - Only http and https URLs are loaded; any other fails with "Not an HTTP response".
// - Cancelling the sending task aborts the request (the task fails with async::CancelledError).
// - Closing the transport (at the latest when it goes) aborts every request still running: each
//   fails with "the transport was closed", and so does every later send.
class URLSessionTransport final : public HTTPTransport {
 public:
  // Trusts the system's CA certificates and those of the extra CA file (the setting's, else
  // CORVANE_EXTRA_CA_FILE's; see tlsConfiguration). Throws std::invalid_argument for a time-out
  // that is negative or not finite, ExtraTrustError for an extra CA file that cannot be used.
  explicit URLSessionTransport(double timeoutSeconds,
                               const std::optional<std::string>& extraCAFileSetting = std::nullopt);
  ~URLSessionTransport() override;
  URLSessionTransport(const URLSessionTransport&) = delete;
  URLSessionTransport& operator=(const URLSessionTransport&) = delete;

  async::Task<HTTPResponse> send(HTTPRequest request) override;

  // Sends started whose task has not yet taken the answer or the failure.
  std::size_t inFlight() const noexcept { return inFlight_.now(); }
  // Aborts what is running and fails every later send; returns once no answer can come any more.
  void close();

  std::chrono::milliseconds requestTimeout() const noexcept { return requestTimeout_; }
  std::chrono::milliseconds resourceTimeout() const noexcept { return resourceTimeout_; }

 private:
  std::chrono::milliseconds requestTimeout_;
  std::chrono::milliseconds resourceTimeout_;
  std::shared_ptr<NetworkSession> session_;
  InFlightCount inFlight_;
};

}  // namespace corvane::app::kit
