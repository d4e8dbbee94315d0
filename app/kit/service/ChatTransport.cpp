/*
 * Turns the calls of the core and the application into HTTP requests with the sign-in's
 * authorisation. `fetch` and `upload` go through `forCore`, which wraps `send` and rewords its
 * failures for the core; direct callers of `send` get them as thrown. `send` takes tokens, builds
 * the URL, adds the headers, sends, perhaps refreshes and retries, and looks at the sign-in once
 * more before it hands out the answer. `socketRequest` shares the token check and the headers but
 * leaves the sending to the socket, and `reachable` goes to the transport without tokens.
 */
#include "app/kit/service/ChatTransport.h"

#include <QString>
#include <QUrl>
#include <cmath>
#include <limits>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/kit/service/UserMessage.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {

namespace {

// "." or "..", with any dot possibly written "%2e" or "%2E".
bool isDotSegment(std::string_view segment) {
  // Counts dots in either spelling, so "%2E." has two and is caught like "..". A name such as ".a"
  // fails at its first other character, "..." fails on the count, and an empty segment has no
  // dots.
  std::size_t dots = 0;
  while (!segment.empty()) {
    if (segment.front() == '.') {
      segment.remove_prefix(1);
    } else if (segment.size() >= 3 && segment.substr(0, 2) == "%2" && (segment[2] == 'e' || segment[2] == 'E')) {
      segment.remove_prefix(3);
    } else {
      return false;
    }
    ++dots;
  }
  return dots == 1 || dots == 2;
}

// A "." or ".." segment (also percent-encoded) would let a path reach another one.
bool hasDotSegment(std::string_view path) {
  // Dots in a query or fragment name no path segment: "/rooms?next=../x" passes.
  path = path.substr(0, path.find_first_of("?#"));
  std::size_t at = 0;
  // With `<=` the empty segment after a final "/" is taken too; `end` is then the size and `at`
  // moves past it, which ends the loop.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (isDotSegment(path.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

// A sleep on timers held weakly: a cancel after the timers went only ends the wait.
struct SleepOnWeakTimers {
  std::weak_ptr<async::TimerSource> source;
  std::chrono::milliseconds delay;
  void operator()(const async::Completion<void>& done) const {
    // The strong reference lasts for this call, long enough to schedule. Without timers the wait
    // must be failed here, since nothing would complete it later.
    const std::shared_ptr<async::TimerSource> timers = source.lock();
    if (!timers || done.isCancelled()) {
      done.fail(async::CancelledError());
      return;
    }
    const auto id = timers->schedule(delay, [done] { done.resolve(); });
    // Holds the timers weakly, so that a pending wait does not keep them alive, and fails the wait
    // whether or not they still exist.
    done.onCancel([weak = source, id, done] {
      if (const std::shared_ptr<async::TimerSource> alive = weak.lock()) alive->cancel(id);
      done.fail(async::CancelledError());
    });
  }
};

}  // namespace

ChatTransport::ChatTransport(std::string apiRoot, std::shared_ptr<SignInAccess> auth, Principal principal,
                             std::shared_ptr<HTTPTransport> http, ClientIdentity identity,
                             std::shared_ptr<async::TimerSource> timers, std::shared_ptr<const KitClock> clock)
    : apiRoot_(std::move(apiRoot)),
      auth_(std::move(auth)),
      principal_(std::move(principal)),
      http_(std::move(http)),
      identity_(std::move(identity)),
      timers_(timers),
      clock_(std::move(clock)) {
  while (apiRoot_.ends_with('/')) apiRoot_.pop_back();
  if (!isAbsoluteURL(apiRoot_)) throw APIPathError("\"" + apiRoot_ + "\" is not an absolute URL.");
  chatBase_ = apiRoot_ + "/chat/v1";
}

// Wraps the reference in a shared pointer that deletes nothing, so that sleeps treat both kinds of
// timers alike. `borrowedTimers_` must stay a member: it is the lasting owner that lets `timers_`
// be locked. It goes with the transport, so a sleep that then starts its next piece finds no
// timers and ends.
ChatTransport::ChatTransport(std::string apiRoot, std::shared_ptr<SignInAccess> auth, Principal principal,
                             std::shared_ptr<HTTPTransport> http, ClientIdentity identity, async::TimerSource& timers,
                             std::shared_ptr<const KitClock> clock)
    : ChatTransport(std::move(apiRoot), std::move(auth), std::move(principal), std::move(http), std::move(identity),
                    nullptr, std::move(clock)) {
  borrowedTimers_ = std::shared_ptr<async::TimerSource>(&timers, [](async::TimerSource*) {});
  timers_ = borrowedTimers_;
}

std::string ChatTransport::apiURL(std::string_view path) const {
  std::string text;
  if (path == "/help" || path.starts_with("/help/")) {
    text = apiRoot_ + std::string(path);
  } else {
    text = chatBase_ + (path.starts_with('/') ? "" : "/") + std::string(path);
  }
  // The QUrl is a check; the text itself is returned. The dot test is needed besides it, because a
  // path with ".." still forms a valid URL.
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || hasDotSegment(path)) {
    throw APIPathError("The request path \"" + std::string(path) + "\" does not form a valid URL.");
  }
  return text;
}

async::Task<HTTPRequest> ChatTransport::authorised(std::string method, std::string url, std::optional<Bytes> body,
                                                   std::string contentType, TokenSet tokens) {
  HTTPRequest request;
  request.method = method;
  request.url = url;
  request.timeout = requestTimeout;
  // A body that is present but empty still gets both headers, with length 0. The size must be read
  // before the body is moved.
  if (body) {
    setHeader(request.headers, "Content-Type", contentType);
    setHeader(request.headers, "Content-Length", std::to_string(body->size()));
    request.body = std::move(*body);
  }
  setHeader(request.headers, "Accept", "application/json");
  co_return co_await identified(std::move(request), std::move(tokens));
}

// The method and URL must be final by now: the authorisation is asked for with both, and a later
// change would leave headers made for another request.
async::Task<HTTPRequest> ChatTransport::identified(HTTPRequest request, TokenSet tokens) {
  setHeader(request.headers, "User-Agent", identity_.userAgent());
  setHeader(request.headers, "X-App-Version", identity_.appVersionHeader());
  HeaderList headers = co_await auth_->authorizationHeaders(std::move(tokens), request.method, request.url);
  for (auto& [name, value] : headers) setHeader(request.headers, name, std::move(value));
  co_return request;
}

async::Task<TokenSet> ChatTransport::principalTokens(bool refreshing) {
  // Two statements, not one conditional: GCC 12 mishandles co_await in both arms of "?:".
  std::optional<TokenSet> tokens;
  if (refreshing) {
    tokens.emplace(co_await auth_->refresh());
  } else {
    tokens.emplace(co_await auth_->validTokens());
  }
  // After a sign-out and someone else's sign-in the session hands out that person's tokens.
  if (tokens->principal() != principal_) throw AuthError::accountChanged();
  co_return std::move(*tokens);
}

async::Task<void> ChatTransport::checkStillSignedIn() {
  // Signed out counts as changed too, since an empty optional differs from every principal.
  const std::optional<Principal> now = co_await auth_->principal();
  if (now != principal_) throw AuthError::accountChanged();
}

async::Task<HTTPResponse> ChatTransport::send(std::string method, std::string path, std::optional<Bytes> body,
                                              std::string contentType) {
  TokenSet tokens = co_await principalTokens(false);
  const std::string url = apiURL(path);
  // The body is copied here because a 401 needs it a second time; the retry can move it. Its
  // headers are made anew for the refreshed tokens.
  HTTPRequest request = co_await authorised(method, url, body, contentType, std::move(tokens));
  HTTPResponse answer = co_await http_->send(std::move(request));
  if (answer.status == 401) {
    // One refresh and exactly one retry, whose answer is final.
    tokens = co_await principalTokens(true);
    HTTPRequest retry = co_await authorised(method, url, std::move(body), contentType, std::move(tokens));
    answer = co_await http_->send(std::move(retry));
  }
  // An answer obtained for someone who is no longer signed in never reaches their chat session.
  co_await checkStillSignedIn();
  // Comes after the sign-in check, so a changed account is reported ahead of an application that
  // is too old. Other statuses, a second 401 among them, are left to the caller.
  if (answer.status == 426) throw APIError::updateRequired();
  co_return answer;
}

async::Task<bridge::HttpResponse> ChatTransport::forCore(std::string method, std::string path,
                                                         std::optional<Bytes> body, std::string contentType) {
  std::exception_ptr failure;
  try {
    HTTPResponse answer = co_await send(std::move(method), std::move(path), std::move(body), std::move(contentType));
    // The core's status has 16 bits, and the cast would wrap: 65736 would arrive as 200. The error
    // thrown here is caught below, so the core sees Http 0.
    if (answer.status < 0 || answer.status > 0xFFFF) {
      throw TransportError(false, "status " + std::to_string(answer.status) + " is not HTTP");
    }
    co_return bridge::HttpResponse{static_cast<std::uint16_t>(answer.status), std::move(answer.body)};
  } catch (const bridge::NativeError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  throw bridge::NativeError::http(0, userMessage(failure));
}

async::Task<bridge::HttpResponse> ChatTransport::fetch(std::string method, std::string path,
                                                       std::optional<std::string> body) {
  std::optional<Bytes> bytes;
  // No body stays none and sends no content headers; an empty string becomes an empty body, which
  // has them.
  if (body) bytes = Bytes(body->begin(), body->end());
  co_return co_await forCore(std::move(method), std::move(path), std::move(bytes), "application/json");
}

async::Task<bridge::HttpResponse> ChatTransport::upload(std::string path, Bytes body) {
  co_return co_await forCore("POST", std::move(path), std::move(body), "application/octet-stream");
}

async::Task<void> ChatTransport::sleepMs(std::uint64_t ms) {
  // In pieces a timer can hold (Qt's count milliseconds in an int), so that no delay overflows.
  constexpr std::uint64_t piece = 0x7FFFFFFF;
  // In the frame: a sleep may outlast the transport.
  const std::weak_ptr<async::TimerSource> timers = timers_;
  try {
    // A wait of 5,000,000,000 ms runs as 2,147,483,647 twice and then 705,032,706. `step` is at
    // most `ms`, so the subtraction cannot wrap. The handlers stand outside the loop, so a cancel
    // drops the remaining pieces as well.
    while (ms > 0) {
      const std::uint64_t step = std::min(ms, piece);
      // Named first: GCC 12 destroys a braced temporary twice in a full expression with co_await.
      SleepOnWeakTimers start{timers, std::chrono::milliseconds(static_cast<std::int64_t>(step))};
      co_await async::callback<void>(std::move(start));
      ms -= step;
    }
  } catch (const async::CancelledError&) {
    // Cut short: return at once.
  } catch (const async::AbandonedError&) {
    // The timers went with the wait still on them: it can end no other way.
  }
}

std::int64_t ChatTransport::nowMs() {
  const double ms = clock_->now().time_since_epoch().count() * 1000.0;
  constexpr double limit = 9.2e18;
  // Casting a double outside the integer's range is undefined, so those cases are settled first;
  // the limit lies a little below 2^63. Infinity gives 0, not the largest value, because this test
  // comes first.
  if (!std::isfinite(ms)) return 0;
  if (ms >= limit) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);  // toward zero
}

async::Task<HTTPRequest> ChatTransport::socketRequest(std::string query) {
  // There is no refresh on a 401 here, unlike in `send`. A failure thrown from here makes
  // ChatSocket::connect wait and try again.
  TokenSet tokens = co_await principalTokens(false);
  QUrl url(QString::fromStdString(apiURL("/connect")), QUrl::StrictMode);
  // Scheme and query are set before `identified` runs, so that the authorisation is made for the
  // URL the socket opens.
  url.setScheme("wss");
  url.setQuery(QString::fromStdString(query), QUrl::TolerantMode);
  HTTPRequest request;
  request.url = url.toString(QUrl::FullyEncoded).toStdString();
  request.timeout = requestTimeout;
  co_return co_await identified(std::move(request), std::move(tokens));
}

async::Task<bool> ChatTransport::reachable() {
  // Carries no tokens, since a 401 shows as well as a 200 that the service answers. A redirect is
  // an answer already; following it would test another address.
  HTTPRequest request;
  request.url = apiURL("/org");
  request.timeout = reachableTimeout;
  request.followRedirects = false;
  try {
    (void)co_await http_->send(std::move(request));
  } catch (const TransportError&) {
    // Failures of other types leave this call. A CancelledError has to, because
    // ChatSocket::probeWhileWaiting ends its probes on it.
    co_return false;
  }
  co_return true;
}

}  // namespace corvane::app::kit
