/*
 * Sends HTTP requests through a shared NetworkSession and offers the result as a task. A request
 * is checked first, then its URL, and only then does the session start it and complete the task
 * through a callback. Time-outs are fixed at construction, though a request may bring its own.
 */
#include "app/kit/URLSessionTransport.h"

#include <QUrl>
#include <cmath>
#include <stdexcept>

#include "app/kit/ExtraTrust.h"
#include "app/kit/NetworkSession.h"
#include "app/kit/TransportError.h"

namespace corvane::app::kit {

namespace {

constexpr double longestTimeout = 1e9;  // seconds; about 31 years, far below any overflow

std::chrono::milliseconds millisecondsOf(double seconds) {
  // Converting NaN or infinity to an integer is undefined, so both are refused first. The cap
  // applies before the multiplication: 1e9 seconds gives 1e12 milliseconds. Fractions are cut, so
  // 0.0005 seconds becomes 0.
  if (!std::isfinite(seconds) || seconds < 0) {
    throw std::invalid_argument("a time-out is a finite number of seconds, not negative");
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, longestTimeout) * 1000.0));
}

// A token of RFC 9110: what a method and a header name may hold.
bool isToken(std::string_view text) {
  constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
  if (text.empty()) return false;
  for (const char c : text) {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric && punctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A line break or NUL in a value would end the header early and let the rest pass as headers of
// its own.
bool isFieldValue(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; without it the view would end before
  // the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void checkRequest(const HTTPRequest& request) {
  if (!isToken(request.method)) throw TransportError(false, "invalid request method");
  if (request.timeout && (!std::isfinite(*request.timeout) || *request.timeout < 0)) {
    throw TransportError(false, "invalid request time-out");
  }
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || !isFieldValue(value)) throw TransportError(false, "invalid request header");
  }
}

// Takes the session by value so that the coroutine keeps it alive even if the transport is
// destroyed meanwhile.
async::Task<HTTPResponse> sendOn(std::shared_ptr<NetworkSession> session, HTTPRequest request) {
  checkRequest(request);
  QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) throw TransportError(false, "unsupported URL");
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") throw TransportError(false, "Not an HTTP response");
  auto start = [session, request = std::move(request),
                url = std::move(url)](async::Completion<HTTPResponse> done) mutable {
    session->start(std::move(request), std::move(url), std::move(done));
  };
  co_return co_await async::callback<HTTPResponse>(std::move(start));
}

}  // namespace

// The resource time-out is at least 60 seconds: a setting of 10 gives 60, one of 90 gives 90.
URLSessionTransport::URLSessionTransport(double timeoutSeconds, const std::optional<std::string>& extraCAFileSetting)
    : requestTimeout_(millisecondsOf(timeoutSeconds)),
      resourceTimeout_(std::max(requestTimeout_, std::chrono::milliseconds(std::chrono::seconds(60)))),
      session_(
          std::make_shared<NetworkSession>(requestTimeout_, resourceTimeout_, tlsConfiguration(extraCAFileSetting))) {}

URLSessionTransport::~URLSessionTransport() { session_->close(); }

// Not a coroutine itself, so the returned task does not depend on this object.
async::Task<HTTPResponse> URLSessionTransport::send(HTTPRequest request) {
  return sendOn(session_, std::move(request));
}

}  // namespace corvane::app::kit
