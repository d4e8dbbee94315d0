#pragma once
// The sign-in's browser on one development machine. The development issuer on this machine signs
// the hinted person in at once and answers the authorization page with a redirect to the
// application's callback; so the page is fetched here, the redirect not followed, and its
// "Location" is the callback the waiting sign-in gets. No browser, no certificate to accept.
#include <memory>
#include <optional>
#include <string>

#include "app/kit/http/HTTPTransport.h"
#include "app/kit/signin/AuthorizationRequest.h"

namespace corvane::app::kit {

// The variable that asks for it; "1" turns it on.
inline constexpr const char* kDevelopmentSignInVariable = "CORVANE_DEV_SIGN_IN";

// An http or https URL whose host is a literal loopback address (127.0.0.0/8 or ::1).
bool isLoopbackURL(const std::string& url);

// Whether the development sign-in is on, for the variable's value (absent when unset) and the
// issuer the application signs in with. Throws std::invalid_argument, naming the variable and the
// issuer, when it is asked for with an issuer off this machine: its pages would then be trusted
// without a browser.
bool developmentSignInWanted(const std::optional<std::string>& value, const std::string& issuer);

class LoopbackSignInBrowser final : public BrowserAuthenticating {
 public:
  // `transport` trusts the development service's CA (the extra CA file).
  explicit LoopbackSignInBrowser(std::shared_ptr<HTTPTransport> transport);

  // Gives the "Location" of the page's redirect when it leads to `callback`. Fails with AuthError
  // invalidResponse for a page off this machine and for an answer that is no such redirect;
  // transport failures pass unchanged.
  async::Task<std::string> authenticate(std::string url, std::string callback, bool ephemeral) override;

 private:
  std::shared_ptr<HTTPTransport> transport_;
};

}  // namespace corvane::app::kit
