#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/HTTPResponse.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/JSONValue.h"

// URLs are held as their absolute text and compared as text.
namespace corvane::app::kit {

// Where the sign-in service answers.
struct AuthEndpoints {
  std::string authorization;
  std::string token;
  std::string revocation;
  std::optional<std::string> endSession;
  std::optional<std::string> deviceAuthorization;

  bool operator==(const AuthEndpoints&) const = default;

  // An object keyed by the field names; the optional two are left out when absent.
  JSONValue toJSON() const;
  // Absent unless the three required URLs are present as strings; a non-string optional one is
  // absent.
  static std::optional<AuthEndpoints> fromJSON(const JSONValue& value);
};

// The deployment values of the service, built in and overridable for a local stand-in: first by
// QSettings (keys below, in the application's settings), then by the environment.
struct AuthDeployment {
  std::string centralIssuer;      // "centralIssuer" / CORVANE_CENTRAL_ISSUER
  std::string staffIssuer;        // "staffIssuer" / CORVANE_STAFF_ISSUER
  std::string apiRoot;            // "apiRoot" / CORVANE_API_ROOT
  std::string allowedDomain;      // "allowedDomain" / CORVANE_ALLOWED_DOMAIN
  std::string chatClientId;       // "ChatClientID" / CORVANE_CHAT_CLIENT_ID
  std::string chatStaffClientId;  // "ChatStaffClientID" / CORVANE_CHAT_STAFF_CLIENT_ID
  // The operator's own e-mail domain, whose people sign in as staff; empty: nobody is staff.
  std::string staffEmailDomain;  // "staffEmailDomain" / CORVANE_STAFF_EMAIL_DOMAIN
  // Where people write to support when the help desk can't be reached.
  std::string supportEmail;  // "supportEmail" / CORVANE_SUPPORT_EMAIL

  static const AuthDeployment& builtIn();
  // The built-in values overridden by the application's QSettings and then the environment. A
  // setting that is not a string is ignored; a client id missing everywhere is empty.
  static AuthDeployment load();

  bool operator==(const AuthDeployment&) const = default;
};

enum class AuthAudience { customer, staff };

struct AuthConfiguration {
  std::string issuer;
  std::string clientId;
  std::string redirectURI;
  std::string resource;
  std::vector<std::string> scopes;
  bool ephemeralBrowserSession = false;
  bool useDPoP = false;

  bool operator==(const AuthConfiguration&) const = default;

  static constexpr const char* applicationRedirectURI = "com.corvane.chat:/auth/callback";
  static std::vector<std::string> standardScopes();

  // The built-in issuers of the two audiences.
  static const std::string& centralIssuer();
  static const std::string& staffIssuer();

  // The configuration the application signs an audience in with.
  static AuthConfiguration application(AuthAudience audience,
                                       const AuthDeployment& deployment = AuthDeployment::builtIn());

  // The issuer's text followed by the fixed suffixes; all five present.
  AuthEndpoints defaultEndpoints() const;

  // The hosted configuration below `apiBase`. Fails with AuthError "auth config host" before any
  // request when the base is not https on `allowedDomain`, and with "auth config" for an answer
  // that is not 200, not the document, or names an issuer off the domain. Transport failures pass
  // unchanged.
  static async::Task<AuthConfiguration> remote(std::string apiBase, std::string redirectURI, std::string path,
                                               HTTPTransport* transport, ClientIdentity identity,
                                               std::string allowedDomain = AuthDeployment::builtIn().allowedDomain);
};

// "https" and a host (lower-cased) equal to `domain` or ending with "." and `domain`.
bool isAllowedHost(const std::string& url, const std::string& domain);

// A text that parses as an absolute URL.
bool isURL(const std::string& text);

// The GET of the issuer's OpenID Connect discovery document.
HTTPRequest discoveryRequest(const AuthConfiguration& configuration, const ClientIdentity& identity);

// The endpoints a discovery answer gives. Throws AuthError "discovery" for an answer that is not
// 200, not a JSON object or names another issuer; the caller keeps `current` then.
AuthEndpoints applyDiscovery(const HTTPResponse& response, const AuthConfiguration& configuration,
                             const AuthEndpoints& current);

}  // namespace corvane::app::kit
