/*
 * Puts kit::AuthSession behind the SignInSession interface and assembles one for an audience. The
 * methods forward to the one shared session, which the access object handed out by access() is
 * also built on.
 */
#include "app/model/AuthSessionSignIn.h"

#include "app/kit/signin/AuthSessionAccess.h"
#include "app/kit/secrets/TokenStore.h"
#include "app/kit/http/URLSessionTransport.h"

namespace corvane::app::model {

namespace {
constexpr double kSignInRequestTimeout = 20;
}

// The parameter is moved from first, so `access_` is built from the member; `session_` must
// therefore stay declared before `access_`.
AuthSessionSignIn::AuthSessionSignIn(std::shared_ptr<kit::AuthSession> session)
    : session_(std::move(session)), access_(std::make_shared<kit::AuthSessionAccess>(session_)) {}

async::Task<bool> AuthSessionSignIn::isSignedIn() { return session_->isSignedIn(); }

async::Task<std::optional<kit::Principal>> AuthSessionSignIn::principal() { return session_->principal(); }

async::Task<kit::SessionEvents> AuthSessionSignIn::events() { return session_->events(); }

// The browser is passed on as a bare pointer, so ownership stays with the caller, as in
// AppModel::signingIn, which holds it across the await.
async::Task<kit::Principal> AuthSessionSignIn::signIn(kit::BrowserAuthenticating* browser, kit::SignInOptions options) {
  return session_->signIn(browser, std::move(options));
}

async::Task<void> AuthSessionSignIn::signOut() { return session_->signOut(); }

std::shared_ptr<kit::SignInAccess> AuthSessionSignIn::access() { return access_; }

std::shared_ptr<kit::URLSessionTransport> makeSignInTransport(const std::optional<std::string>& extraCAFile) {
  return std::make_shared<kit::URLSessionTransport>(kSignInRequestTimeout, extraCAFile);
}

std::shared_ptr<SignInSession> makeAuthSession(Audience audience, const SignInParts& parts) {
  const std::string raw(rawValue(audience));
  auto store = std::make_shared<kit::KeychainTokenStore>(kit::KeychainTokenStore::forAudience(parts.keychain, raw));
  // The values are matched by position, so their order must follow the declaration of Services.
  // `extraCAFile` counts only when no transport is supplied. The audience's raw value goes into
  // both the token store and the last string, which ends in ".staff" or ".customer".
  kit::AuthSession::Services services{
      store,
      parts.transport ? parts.transport : makeSignInTransport(parts.extraCAFile),
      parts.identity,
      nullptr,
      parts.clock,
      parts.pool,
      parts.timers,
      parts.defaults,
      "com.corvane.chat." + raw};
  auto session =
      std::make_shared<kit::AuthSession>(kit::AuthConfiguration::application(audience, parts.deployment), services);
  return std::make_shared<AuthSessionSignIn>(std::move(session));
}

}  // namespace corvane::app::model
