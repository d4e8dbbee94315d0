#pragma once
// The application's sign-in session of an audience over the kit's AuthSession.
#include <memory>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/kit/http/URLSessionTransport.h"
#include "app/kit/signin/AuthSession.h"
#include "app/kit/secrets/Keychain.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/model/Audience.h"
#include "app/model/SignInSession.h"

namespace corvane::app::model {

class AuthSessionSignIn final : public SignInSession {
 public:
  explicit AuthSessionSignIn(std::shared_ptr<kit::AuthSession> session);

  async::Task<bool> isSignedIn() override;
  async::Task<std::optional<kit::Principal>> principal() override;
  async::Task<kit::SessionEvents> events() override;
  async::Task<kit::Principal> signIn(kit::BrowserAuthenticating* browser, kit::SignInOptions options) override;
  async::Task<void> signOut() override;
  std::shared_ptr<kit::SignInAccess> access() override;

  const std::shared_ptr<kit::AuthSession>& session() const noexcept { return session_; }

 private:
  std::shared_ptr<kit::AuthSession> session_;
  std::shared_ptr<kit::SignInAccess> access_;
};

// What the application's sign-in sessions are made with.
struct SignInParts {
  kit::AuthDeployment deployment;
  std::shared_ptr<kit::Keychain> keychain;
  std::shared_ptr<kit::UserDefaults> defaults;
  kit::ClientIdentity identity;
  async::Executor* pool = nullptr;
  std::shared_ptr<async::TimerSource> timers;
  std::shared_ptr<const kit::KitClock> clock;
  // The extra CA file the transport trusts, as the settings name it.
  std::optional<std::string> extraCAFile;
  // The transport of the sign-in's requests, which the program closes on quitting; a sign-in
  // without one makes its own (makeSignInTransport).
  std::shared_ptr<kit::URLSessionTransport> transport;
};

// The sign-in's transport: 20 s for a request, trusting the extra CA file as the settings name it.
std::shared_ptr<kit::URLSessionTransport> makeSignInTransport(const std::optional<std::string>& extraCAFile);

// The sign-in of an audience: the deployment's configuration for it, its keychain token store, the
// parts' transport (else a 20 s one of its own), no DPoP, and a signed-out mark in the settings under the token store's
// name.
std::shared_ptr<SignInSession> makeAuthSession(Audience audience, const SignInParts& parts);

}  // namespace corvane::app::model
