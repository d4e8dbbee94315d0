/*
 * Decides which issuer, client and endpoints a sign-in uses. Deployment values start as built-in
 * constants and are overridden field by field; application() turns them into the configuration of
 * one audience, while remote() fetches a configuration over HTTP and accepts it only when both its
 * source and its issuer lie on an allowed domain. Endpoints start as the issuer plus fixed
 * suffixes and can be replaced from a discovery answer. That step is split in two:
 * discoveryRequest() builds the request and applyDiscovery() turns the answer into new endpoints,
 * so the caller does the sending and keeps the result.
 */
#include "app/kit/signin/AuthConfiguration.h"

#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <cstdlib>
#include <utility>

#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {
namespace {

// A member that is present but no absolute URL counts as absent, so applyDiscovery handles both
// cases with one test.
std::optional<std::string> urlMember(const JSONValue::Object& object, const char* key) {
  auto text = stringMember(object, key);
  if (!text || !isURL(*text)) return std::nullopt;
  return text;
}

void overrideFromSettings(const QSettings& settings, const char* key, std::string& value) {
  QVariant setting = settings.value(QString::fromLatin1(key));
  // An unset key gives an invalid QVariant, which fails this type test too, so the value from
  // before stays.
  if (setting.typeId() == QMetaType::QString) value = setting.toString().toStdString();
}

void overrideFromEnvironment(const char* name, std::string& value) {
  // getenv gives null only for an unset variable; one that is set but empty does override, leaving
  // the value empty.
  if (const char* text = std::getenv(name)) value = text;
}

// The base URL with `component` appended to its path, one "/" between.
std::string appendingPathComponent(const std::string& base, const std::string& component) {
  QUrl url(QString::fromStdString(base));
  QString path = url.path();
  // A base path "/api" and the component "a/b" give "/api/a/b"; a base path that already ends in
  // "/" gets no second one.
  if (!path.endsWith(u'/')) path += u'/';
  path += QString::fromStdString(component);
  url.setPath(path);
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

JSONValue AuthEndpoints::toJSON() const {
  JSONValue::Object object{{"authorization", authorization}, {"token", token}, {"revocation", revocation}};
  if (endSession) object.emplace("endSession", *endSession);
  if (deviceAuthorization) object.emplace("deviceAuthorization", *deviceAuthorization);
  return object;
}

std::optional<AuthEndpoints> AuthEndpoints::fromJSON(const JSONValue& value) {
  const auto* object = value.objectValue();
  if (!object) return std::nullopt;
  auto authorization = stringMember(*object, "authorization");
  auto token = stringMember(*object, "token");
  auto revocation = stringMember(*object, "revocation");
  if (!authorization || !token || !revocation) return std::nullopt;
  return AuthEndpoints{*authorization, *token, *revocation, stringMember(*object, "endSession"),
                       stringMember(*object, "deviceAuthorization")};
}

const AuthDeployment& AuthDeployment::builtIn() {
  // The values are matched to the struct's fields by position, and all are strings, so a swapped
  // pair would still compile. Keep the order of the declaration.
  static const AuthDeployment values{
      "https://signin.corvane.com/api/auth",
      "https://staff-signin.corvane.com/api/auth",
      "https://chat.corvane.com/api",
      "corvane.com",
      "",
      "",
      "corvane.com",
      "support@corvane.com",
  };
  return values;
}

AuthDeployment AuthDeployment::load() {
  AuthDeployment values = builtIn();
  // A default-constructed QSettings finds its store by the organisation and application names set
  // on QCoreApplication, so those must be set before load() runs.
  QSettings settings;
  overrideFromSettings(settings, "centralIssuer", values.centralIssuer);
  overrideFromSettings(settings, "staffIssuer", values.staffIssuer);
  overrideFromSettings(settings, "apiRoot", values.apiRoot);
  overrideFromSettings(settings, "allowedDomain", values.allowedDomain);
  overrideFromSettings(settings, "ChatClientID", values.chatClientId);
  overrideFromSettings(settings, "ChatStaffClientID", values.chatStaffClientId);
  overrideFromSettings(settings, "staffEmailDomain", values.staffEmailDomain);
  overrideFromSettings(settings, "supportEmail", values.supportEmail);
  // The environment is read after the settings, so it wins where both give a value.
  overrideFromEnvironment("CORVANE_CENTRAL_ISSUER", values.centralIssuer);
  overrideFromEnvironment("CORVANE_STAFF_ISSUER", values.staffIssuer);
  overrideFromEnvironment("CORVANE_API_ROOT", values.apiRoot);
  overrideFromEnvironment("CORVANE_ALLOWED_DOMAIN", values.allowedDomain);
  overrideFromEnvironment("CORVANE_CHAT_CLIENT_ID", values.chatClientId);
  overrideFromEnvironment("CORVANE_CHAT_STAFF_CLIENT_ID", values.chatStaffClientId);
  overrideFromEnvironment("CORVANE_STAFF_EMAIL_DOMAIN", values.staffEmailDomain);
  overrideFromEnvironment("CORVANE_SUPPORT_EMAIL", values.supportEmail);
  return values;
}

std::vector<std::string> AuthConfiguration::standardScopes() {
  return {"openid", "profile", "email", "offline_access"};
}

const std::string& AuthConfiguration::centralIssuer() { return AuthDeployment::builtIn().centralIssuer; }

const std::string& AuthConfiguration::staffIssuer() { return AuthDeployment::builtIn().staffIssuer; }

// The audience picks only the issuer and the client id; redirect, API root and scopes are shared.
// The closing true and false are ephemeralBrowserSession and useDPoP.
AuthConfiguration AuthConfiguration::application(AuthAudience audience, const AuthDeployment& deployment) {
  bool staff = audience == AuthAudience::staff;
  return AuthConfiguration{staff ? deployment.staffIssuer : deployment.centralIssuer,
                           staff ? deployment.chatStaffClientId : deployment.chatClientId,
                           applicationRedirectURI,
                           deployment.apiRoot,
                           standardScopes(),
                           true,
                           false};
}

// The suffixes are joined to the issuer as plain text, so the issuer must not end in "/": "x/"
// would give "x//oauth2/token". The device endpoint sits beside "/oauth2", not below it.
AuthEndpoints AuthConfiguration::defaultEndpoints() const {
  return AuthEndpoints{issuer + "/oauth2/authorize", issuer + "/oauth2/token", issuer + "/oauth2/revoke",
                       issuer + "/oauth2/end-session", issuer + "/device/code"};
}

bool isURL(const std::string& text) {
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  // A relative text such as "a/b" is a valid QUrl, so the scheme test is what rejects it. A host
  // is not required.
  return url.isValid() && !url.scheme().isEmpty();
}

bool isAllowedHost(const std::string& text, const std::string& domain) {
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  // An empty domain is refused here because the suffix below would shrink to "." and match a host
  // that merely ends in a dot.
  if (!url.isValid() || url.scheme() != QStringLiteral("https") || domain.empty()) return false;
  std::string host = lowercased(url.host().toStdString());
  std::string wanted = lowercased(domain);
  if (host == wanted) return true;
  // The dot keeps lookalikes out: for the domain "b.org", "a.b.org" passes and "ab.org" fails. The
  // strict length test also refuses ".b.org", whose 6 characters are not more than 5 + 1.
  return host.size() > wanted.size() + 1 && host.ends_with("." + wanted);
}

HTTPRequest discoveryRequest(const AuthConfiguration& configuration, const ClientIdentity& identity) {
  HTTPRequest request;
  // The component goes after the issuer's own path, so an issuer with a path has its document
  // below that path.
  request.url = appendingPathComponent(configuration.issuer, ".well-known/openid-configuration");
  request.headers = {{"User-Agent", identity.userAgent()}};
  request.timeout = 60;
  return request;
}

AuthEndpoints applyDiscovery(const HTTPResponse& response, const AuthConfiguration& configuration,
                             const AuthEndpoints& current) {
  auto failed = [] { return AuthError::invalidResponse("discovery"); };
  if (response.status != 200) throw failed();
  auto document =
      JSONValue::tryParse(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
  const auto* object = document ? document->objectValue() : nullptr;
  if (!object) throw failed();
  // Compared as exact text, so a difference of one trailing slash is a refusal. A missing issuer
  // fails as well, since an empty optional never equals a string.
  if (stringMember(*object, "issuer") != configuration.issuer) throw failed();
  AuthEndpoints next = current;
  // These three are required, so a missing or unusable one keeps its current value.
  if (auto url = urlMember(*object, "authorization_endpoint")) next.authorization = *url;
  if (auto url = urlMember(*object, "token_endpoint")) next.token = *url;
  if (auto url = urlMember(*object, "revocation_endpoint")) next.revocation = *url;
  // The optional two are overwritten even when absent: a document without them removes the
  // endpoints held so far. For the device endpoint, startDeviceOn falls back to the default in
  // that case.
  next.endSession = urlMember(*object, "end_session_endpoint");
  next.deviceAuthorization = urlMember(*object, "device_authorization_endpoint");
  return next;
}

// The strings and the identity are taken by value, so the coroutine owns them across its wait;
// `transport` is a bare pointer and must stay alive until the task is done.
async::Task<AuthConfiguration> AuthConfiguration::remote(std::string apiBase, std::string redirectURI, std::string path,
                                                         HTTPTransport* transport, ClientIdentity identity,
                                                         std::string allowedDomain) {
  if (!isAllowedHost(apiBase, allowedDomain)) throw AuthError::invalidResponse("auth config host");
  HTTPRequest request;
  request.url = appendingPathComponent(apiBase, path);
  request.headers = {{"User-Agent", identity.userAgent()}, {"X-App-Version", identity.appVersionHeader()}};
  request.timeout = 20;
  HTTPResponse response = co_await transport->send(std::move(request));

  if (response.status != 200) throw AuthError::invalidResponse("auth config");
  auto document =
      JSONValue::tryParse(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
  const auto* object = document ? document->objectValue() : nullptr;
  if (!object) throw AuthError::invalidResponse("auth config");
  auto issuer = stringMember(*object, "issuer");
  auto clientId = stringMember(*object, "clientId");
  auto resource = stringMember(*object, "resource");
  // The issuer must pass the same host rule as the base, since the sign-in endpoints are derived
  // from it. The null tests come first because the later ones dereference.
  if (!issuer || !clientId || !resource || !isURL(*issuer) || !isAllowedHost(*issuer, allowedDomain)) {
    throw AuthError::invalidResponse("auth config");
  }
  // The scopes and both flags are fixed here; the answer has no say in them.
  AuthConfiguration configuration{*issuer, *clientId, std::move(redirectURI), *resource, standardScopes(), true, false};
  co_return configuration;
}

}  // namespace corvane::app::kit
