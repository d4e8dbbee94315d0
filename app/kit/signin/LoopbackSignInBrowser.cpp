/*
 * Signs in without a browser by fetching the authorization page itself and taking the callback URL
 * from its redirect. `isLoopbackURL` is applied twice: `developmentSignInWanted` checks the issuer
 * before the mode is turned on, and `authenticate` checks the page's own URL before a request is
 * sent.
 */
#include "app/kit/signin/LoopbackSignInBrowser.h"

#include <QHostAddress>
#include <QUrl>
#include <stdexcept>
#include <utility>

#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {

bool isLoopbackURL(const std::string& url) {
  // StrictMode makes a malformed URL invalid instead of letting Qt repair it into something that
  // passes.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))) {
    return false;
  }
  // Only an address: a name could be made to resolve anywhere.
  const QHostAddress address(parsed.host());
  // A host name, "localhost" included, does not parse as an address and leaves it null, so it is
  // refused like an address outside loopback.
  return !address.isNull() && address.isLoopback();
}

bool developmentSignInWanted(const std::optional<std::string>& value, const std::string& issuer) {
  // Only the exact text "1" counts: unset, empty or "true" leaves the mode off, and the issuer is
  // then not looked at.
  if (value != "1") return false;
  if (!isLoopbackURL(issuer)) {
    throw std::invalid_argument(std::string(kDevelopmentSignInVariable) +
                                "=1 is refused: it works only with an issuer on a loopback address, and the "
                                "issuer is " +
                                issuer + ".");
  }
  return true;
}

LoopbackSignInBrowser::LoopbackSignInBrowser(std::shared_ptr<HTTPTransport> transport)
    : transport_(std::move(transport)) {}

async::Task<std::string> LoopbackSignInBrowser::authenticate(std::string url, std::string callback,
                                                             bool /*ephemeral*/) {
  if (!isLoopbackURL(url)) throw AuthError::invalidResponse("development sign-in page is not on this machine");
  HTTPRequest request;
  request.url = std::move(url);
  request.followRedirects = false;
  request.maxAnswerSize = HTTPRequest::smallAnswerSize;
  const HTTPResponse answer = co_await transport_->send(std::move(request));
  const std::optional<std::string> location = answer.header("Location");
  const bool redirect = answer.status >= 300 && answer.status < 400;
  // A matching prefix is not enough; the callback must end the "Location" or be followed by its
  // query. For the callback "app:/cb", "app:/cb?code=1" passes and "app:/cbx" does not.
  const bool toCallback = location && !callback.empty() && location->rfind(callback, 0) == 0 &&
                          (location->size() == callback.size() || location->at(callback.size()) == '?');
  if (!redirect || !toCallback) {
    throw AuthError::invalidResponse("development sign-in page answered " + std::to_string(answer.status) +
                                     " without a redirect to the application");
  }
  co_return *location;
}

}  // namespace corvane::app::kit
