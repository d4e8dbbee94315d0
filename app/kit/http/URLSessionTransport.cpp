/*
 * Turns a request into a send on the shared NetworkSession. The constructor derives both time-outs
 * and the TLS set-up for that session; each send then checks the request, hands it over and waits
 * for a completion. Closing goes straight to the session, and the destructor closes too.
 */
#include "app/kit/http/URLSessionTransport.h"

#include <QUrl>
#include <cmath>
#include <stdexcept>

#include "app/kit/http/ExtraTrust.h"
#include "app/kit/http/NetworkSession.h"
#include "app/kit/http/RequestChecks.h"
#include "app/kit/http/TransportError.h"

namespace corvane::app::kit {

namespace {

constexpr double longestTimeout = 1e9;  // seconds; about 31 years, far below any overflow

std::chrono::milliseconds millisecondsOf(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) {
    throw std::invalid_argument("a time-out is a finite number of seconds, not negative");
  }
  // The cap comes before the multiplication, so the largest result is 1e12 ms, which fits the
  // integer. Fractions of a millisecond are cut: 0.0015 s gives 1 ms.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, longestTimeout) * 1000.0));
}

// `going` counts the send until this task has taken the answer and ends.
async::Task<HTTPResponse> sendOn(std::shared_ptr<NetworkSession> session, [[maybe_unused]] InFlightCount::Mark going,
                                 HTTPRequest request) {
  checkRequestFields(request);
  QUrl url = checkedRequestURL(request.url, QStringLiteral("https"), QStringLiteral("http"));
  auto start = [session, request = std::move(request),
                url = std::move(url)](async::Completion<HTTPResponse> done) mutable {
    session->start(std::move(request), std::move(url), std::move(done));
  };
  co_return co_await async::callback<HTTPResponse>(std::move(start));
}

}  // namespace

// The session takes both time-outs, so they must stay declared before it: 15 s gives a resource
// time-out of 60 s, 90 s gives 90 s.
URLSessionTransport::URLSessionTransport(double timeoutSeconds, const std::optional<std::string>& extraCAFileSetting)
    : requestTimeout_(millisecondsOf(timeoutSeconds)),
      resourceTimeout_(std::max(requestTimeout_, std::chrono::milliseconds(std::chrono::seconds(60)))),
      session_(
          std::make_shared<NetworkSession>(requestTimeout_, resourceTimeout_, tlsConfiguration(extraCAFileSetting))) {}

URLSessionTransport::~URLSessionTransport() { close(); }

void URLSessionTransport::close() { session_->close(); }

async::Task<HTTPResponse> URLSessionTransport::send(HTTPRequest request) {
  // The task shares ownership of the session, so a send still running keeps it alive.
  return sendOn(session_, inFlight_.mark(), std::move(request));
}

}  // namespace corvane::app::kit
