/*
 * Sends API requests over an HTTPTransport, adding sign-in headers where asked, and turns
 * unsuccessful statuses into APIError. A call goes from send, which builds the address, to the
 * private send, which gets tokens, runs perform once, and repeats it at most once after a 401.
 * Before an authorised answer is handed back, the account is compared with the one whose tokens
 * were used. sendForJSON adds parsing on top.
 */
#include "app/kit/service/APIClient.h"

#include <QString>
#include <QUrl>
#include <utility>

#include "app/kit/http/TransportError.h"
#include "app/kit/http/WithTimeout.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {

namespace {

void checkExpected(const APIRequest& request, const TokenSet& tokens) {
  // Applies only when the request names a principal. Tokens that yield no principal also count as
  // a mismatch.
  if (request.expectedPrincipal && tokens.principal() != request.expectedPrincipal) {
    throw APIError::auth(AuthError::accountChanged());
  }
}

}  // namespace

APIClient::APIClient(std::string baseURL, std::shared_ptr<SignInAccess> auth, std::shared_ptr<HTTPTransport> transport,
                     ClientIdentity identity, async::TimerSource& timers)
    : baseURL_(std::move(baseURL)),
      auth_(std::move(auth)),
      transport_(std::move(transport)),
      identity_(std::move(identity)),
      timers_(&timers) {
  // Reads the member because the parameter has already been moved from.
  if (!isAbsoluteURL(baseURL_)) throw APIPathError("\"" + baseURL_ + "\" is not an absolute URL.");
}

std::string APIClient::url(const std::string& path, const std::vector<URLQueryItem>& query) const {
  return joinAPIURL(baseURL_, path, query);
}

async::Task<HTTPResponse> APIClient::send(APIRequest request) {
  // Built first, since the next line moves the request away.
  std::string target = url(request.path, request.query);
  co_return co_await send(std::move(request), std::move(target));
}

async::Task<TokenSet> APIClient::tokens(bool refreshing) {
  try {
    if (refreshing) co_return co_await auth_->refresh();
    co_return co_await auth_->validTokens();
  } catch (const AuthError& error) {
    throw APIError::auth(error);
  }
}

async::Task<HTTPResponse> APIClient::send(APIRequest request, std::string url) {
  // Without a SignInAccess, a request marked authenticated is sent without tokens.
  const bool authorised = request.authenticated && auth_ != nullptr;
  std::optional<TokenSet> held;
  if (authorised) {
    held = co_await tokens(false);
    checkExpected(request, *held);
  }
  HTTPResponse answer = co_await perform(&request, url, held);
  if (answer.status == 401 && authorised) {
    // A 401 carrying a nonce is repeated with the same tokens and the new nonce; without one, the
    // tokens are refreshed first. A second 401 is not retried and ends as an error below.
    if (auto nonce = answer.header("DPoP-Nonce")) {
      co_await auth_->updateDPoPNonce(std::move(nonce));
    } else {
      held = co_await tokens(true);
    }
    // A refresh may return tokens for another account, so the check runs again before the request
    // is repeated.
    checkExpected(request, *held);
    answer = co_await perform(&request, url, held);
  }
  if (authorised) {
    // An answer obtained for someone who is no longer signed in is never returned.
    const std::optional<Principal> now = co_await auth_->principal();
    if (now != held->principal()) throw APIError::auth(AuthError::accountChanged());
  }
  if (auth_) {
    // Done before the status checks, so a nonce on a failed answer is kept for later requests too.
    if (auto nonce = answer.header("DPoP-Nonce")) co_await auth_->updateDPoPNonce(std::move(nonce));
  }
  if (answer.status == 426) throw APIError::updateRequired();
  // Anything outside 200 to 299 becomes an error, so a 304 throws as a 500 does.
  if (answer.status >= 200 && answer.status <= 299) co_return answer;
  throw APIError::fromAnswer(answer.status, std::move(answer.body));
}

// `request` belongs to the awaiting send, which outlives this attempt.
async::Task<HTTPResponse> APIClient::perform(const APIRequest* request, std::string url,
                                             std::optional<TokenSet> tokens) {
  HTTPRequest http;
  http.method = std::string(rawValue(request->method));
  http.url = url;
  http.timeout = request->timeout;
  http.maxAnswerSize = request->maxAnswerSize;
  setHeader(http.headers, "Accept", "application/json");
  setHeader(http.headers, "User-Agent", identity_.userAgent());
  setHeader(http.headers, "X-App-Version", identity_.appVersionHeader());
  if (request->contentType) setHeader(http.headers, "Content-Type", *request->contentType);
  if (request->body) {
    setHeader(http.headers, "Content-Length", std::to_string(request->body->size()));
    // Copied, not moved, because a second attempt needs the body again.
    http.body = *request->body;
  }
  if (request->idempotencyKey) setHeader(http.headers, "Idempotency-Key", *request->idempotencyKey);
  for (const auto& [name, value] : request->headers) setHeader(http.headers, name, value);
  if (tokens && auth_) {
    // Receives the same method and address that are sent, and must run before http is moved into
    // the transport.
    auto headers = co_await auth_->authorizationHeaders(std::move(*tokens), http.method, url);
    for (auto& [name, value] : headers) setHeader(http.headers, name, std::move(value));
  }
  try {
    // The limit given to the transport in http.timeout is also enforced here with timers_.
    co_return co_await withTimeout(request->timeout, transport_->send(std::move(http)), *timers_);
  } catch (const TransportError& error) {
    throw APIError::transport(error);
  }
}

async::Task<JSONValue> APIClient::sendForJSON(APIRequest request) {
  // Throws for an unsuccessful status, so only bodies of successful answers are parsed.
  HTTPResponse answer = co_await send(std::move(request));
  try {
    co_return JSONValue::parse(std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
  } catch (const JSONError& error) {
    throwDecoding(error);
  }
}

void APIClient::throwDecoding(const std::exception& error) { throw APIError::decoding(error.what()); }

}  // namespace corvane::app::kit
