/*
 * Tests how sign-in configurations are built, overridden, discovered and fetched, and which hosts
 * are accepted. The plain tests call the functions directly with hand-made responses, while the
 * `RemoteConfiguration` fixture runs the asynchronous fetch against a `FakeTransport` and then
 * looks at the requests it recorded. Failure cases go through helpers that return the caught
 * AuthError, so that a test can compare it with the exact error expected.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/kit/http/tests/FakeTransport.h"
#include "app/kit/signin/AuthConfiguration.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {
namespace {

using testing::FakeTransport;

// Uses the default deployment, which is why tests can compare its endpoints with
// `AuthConfiguration::centralIssuer()`.
AuthConfiguration customer() { return AuthConfiguration::application(AuthAudience::customer); }

// Fixed values, built the same on each call, so that expected headers can be computed from a
// second `identity()` and still match those sent.
ClientIdentity identity() { return ClientIdentity{"com.corvane.chat", "1.2.3", "45", "linux", "6.1.0"}; }

// Gives the error that discovery throws for this answer. Should discovery succeed, the test is
// marked failed and `cancelled` is returned, which does not match the "discovery" error the table
// expects. Exceptions of other types are not caught.
AuthError discoveryError(int status, const std::string& body) {
  AuthEndpoints current = customer().defaultEndpoints();
  try {
    applyDiscovery(HTTPResponse(status, {}, Bytes(body.begin(), body.end())), customer(), current);
  } catch (const AuthError& error) {
    return error;
  }
  ADD_FAILURE() << "discovery passed: " << body;
  return AuthError::cancelled();
}

TEST(AuthConfiguration, DefaultEndpointsAppendSuffixesToTheIssuerText) {
  AuthConfiguration configuration = customer();
  // The trailing slash is deliberate: suffixes are appended to the text as it stands, so the
  // expected URLs contain "//". Trimming the issuer would change each of them.
  configuration.issuer = "https://id.example.com/api/auth/";
  AuthEndpoints endpoints = configuration.defaultEndpoints();
  EXPECT_EQ(endpoints.authorization, "https://id.example.com/api/auth//oauth2/authorize");
  EXPECT_EQ(endpoints.token, "https://id.example.com/api/auth//oauth2/token");
  EXPECT_EQ(endpoints.revocation, "https://id.example.com/api/auth//oauth2/revoke");
  EXPECT_EQ(endpoints.endSession, "https://id.example.com/api/auth//oauth2/end-session");
  EXPECT_EQ(endpoints.deviceAuthorization, "https://id.example.com/api/auth//device/code");
  EXPECT_EQ(customer().defaultEndpoints().deviceAuthorization, AuthConfiguration::centralIssuer() + "/device/code");
}

TEST(AuthConfiguration, ApplicationConfigurationsAndEquality) {
  AuthDeployment deployment = AuthDeployment::builtIn();
  deployment.chatClientId = "customer-client";
  deployment.chatStaffClientId = "staff-client";
  auto staff = AuthConfiguration::application(AuthAudience::staff, deployment);
  EXPECT_EQ(staff.issuer, AuthConfiguration::staffIssuer());
  EXPECT_EQ(staff.clientId, "staff-client");
  EXPECT_EQ(staff.redirectURI, "com.corvane.chat:/auth/callback");
  EXPECT_EQ(staff.scopes, (std::vector<std::string>{"openid", "profile", "email", "offline_access"}));
  EXPECT_TRUE(staff.ephemeralBrowserSession);
  EXPECT_FALSE(staff.useDPoP);
  EXPECT_EQ(AuthConfiguration::application(AuthAudience::customer, deployment).clientId, "customer-client");

  // Holds the same scopes with the first two exchanged, "profile" before "openid": the order of
  // scopes counts in equality.
  auto reordered = staff;
  std::swap(reordered.scopes[0], reordered.scopes[1]);
  EXPECT_NE(reordered, staff);
}

TEST(AuthConfiguration, DeploymentSettingsThenEnvironmentOverrideTheBuiltInValues) {
  QTemporaryDir home;
  // The path applies only to QSettings objects created afterwards, so it has to be set before
  // `settings` is made. The organization and application names must be in place by then too, as
  // the default constructor uses them.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
  QCoreApplication::setOrganizationName("corvane-tests");
  QCoreApplication::setApplicationName("auth-configuration-test");
  QSettings settings;
  settings.clear();
  // With the settings cleared, loading gives the built-in values. This also needs an environment
  // in which the overriding variables are not set.
  EXPECT_EQ(AuthDeployment::load(), AuthDeployment::builtIn());

  settings.setValue("ChatClientID", "from-settings");
  settings.setValue("centralIssuer", "http://127.0.0.1:8080/api/auth");
  settings.setValue("ChatStaffClientID", 42);  // not a string: ignored
  settings.setValue("staffEmailDomain", "settings.example");
  settings.setValue("supportEmail", "help@settings.example");
  // Loaded before the variables are set, so that this result shows the settings alone and `loaded`
  // shows the environment on top of them.
  const AuthDeployment fromSettings = AuthDeployment::load();
  ::setenv("CORVANE_CENTRAL_ISSUER", "http://localhost:9000/api/auth", 1);
  ::setenv("CORVANE_SUPPORT_EMAIL", "help@env.example", 1);
  ::setenv("CORVANE_STAFF_EMAIL_DOMAIN", "", 1);
  // The variables are removed directly after this call and before the expectations, so that later
  // tests in the same process do not see them.
  AuthDeployment loaded = AuthDeployment::load();
  ::unsetenv("CORVANE_CENTRAL_ISSUER");
  ::unsetenv("CORVANE_STAFF_EMAIL_DOMAIN");
  ::unsetenv("CORVANE_SUPPORT_EMAIL");
  settings.clear();

  EXPECT_EQ(AuthDeployment::builtIn().supportEmail, "support@corvane.com");
  EXPECT_EQ(fromSettings.supportEmail, "help@settings.example");
  EXPECT_EQ(loaded.supportEmail, "help@env.example");

  EXPECT_EQ(fromSettings.staffEmailDomain, "settings.example");
  EXPECT_EQ(loaded.staffEmailDomain, "") << "an empty environment value wins: nobody is staff";

  // Set only in the settings, so the value survives the load with the environment in place.
  EXPECT_EQ(loaded.chatClientId, "from-settings");
  // The number 42 stored above is passed over, not converted to the text "42".
  EXPECT_EQ(loaded.chatStaffClientId, "");
  // Both layers give a central issuer; the environment's port 9000 wins over the settings' 8080.
  EXPECT_EQ(loaded.centralIssuer, "http://localhost:9000/api/auth");
  // Neither layer names a staff issuer, so the built-in one remains.
  EXPECT_EQ(loaded.staffIssuer, AuthDeployment::builtIn().staffIssuer);
}

TEST(AuthEndpoints, JSONRoundTripLeavesAbsentOptionalsOut) {
  // The fourth value, the end-session endpoint, is the absent one; the expected JSON has no such
  // member, not even a null.
  AuthEndpoints endpoints{"https://a/x", "https://a/t", "https://a/r", std::nullopt, "https://a/d"};
  JSONValue json = endpoints.toJSON();
  EXPECT_EQ(
      json.dump(),
      R"({"authorization":"https://a/x","deviceAuthorization":"https://a/d","revocation":"https://a/r","token":"https://a/t"})");
  EXPECT_EQ(AuthEndpoints::fromJSON(json), endpoints);
  // "revocation" is missing here and the whole object is refused, whereas the round trip above
  // succeeds without an end-session endpoint.
  EXPECT_FALSE(AuthEndpoints::fromJSON(JSONValue::parse(R"({"authorization":"a","token":"t"})")));
}

TEST(Discovery, RequestGoesBelowTheIssuerPath) {
  HTTPRequest request = discoveryRequest(customer(), identity());
  EXPECT_EQ(request.method, "GET");
  // The well-known path follows the complete issuer text, the issuer's own path included, and is
  // not placed at the root of the host.
  EXPECT_EQ(request.url, AuthConfiguration::centralIssuer() + "/.well-known/openid-configuration");
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"User-Agent", identity().userAgent()}));
  EXPECT_EQ(request.timeout, 60.0);
}

TEST(Discovery, PartialDocumentKeepsRevocationAndDropsTheOptionalEndpoints) {
  AuthEndpoints current = customer().defaultEndpoints();
  // The issuer is spliced in from the configuration because discovery refuses a document that
  // names another one. The number 42 as revocation endpoint stands for a member of the wrong type.
  std::string body = R"({"issuer":")" + AuthConfiguration::centralIssuer() +
                     R"(","authorization_endpoint":"https://x.example/auth","token_endpoint":"https://x.example/token",
                         "revocation_endpoint":42})";
  AuthEndpoints next = applyDiscovery(HTTPResponse(200, {}, Bytes(body.begin(), body.end())), customer(), current);
  EXPECT_EQ(next.authorization, "https://x.example/auth");
  EXPECT_EQ(next.token, "https://x.example/token");
  // A revocation endpoint that cannot be used leaves the current one in place. The two optional
  // endpoints below become absent instead, although `current` has defaults for them.
  EXPECT_EQ(next.revocation, current.revocation);
  EXPECT_EQ(next.endSession, std::nullopt);
  EXPECT_EQ(next.deviceAuthorization, std::nullopt);
}

TEST(Discovery, FailuresTable) {
  const std::string issuer = AuthConfiguration::centralIssuer();
  // The rows cover an issuer with an added slash, a foreign, a missing and a non-text issuer, a
  // 404 whose issuer is right, a JSON array and a body that is no JSON. All must end in the same
  // "discovery" error.
  struct Case {
    int status;
    std::string body;
  } cases[] = {
      {200, R"({"issuer":")" + issuer + R"(/"})"},  // trailing slash
      {200, R"({"issuer":"https://other.example/api/auth"})"},
      {200, R"({"token_endpoint":"https://x.example/token"})"},
      {200, R"({"issuer":7})"},
      {404, R"({"issuer":")" + issuer + R"("})"},
      {200, R"(["not an object"])"},
      {200, "not json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(discoveryError(c.status, c.body), AuthError::invalidResponse("discovery")) << c.body;
  }
}

TEST(AllowedHost, Table) {
  // Allowed are https URLs on the domain itself or below it, in either letter case.
  // "evilcorvane.com" ends with the domain's text but lacks the dot before it,
  // "corvane.com.evil.example" merely starts with it, and ".corvane.com" has an empty label in
  // front.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://corvane.com/api", true},
      {"https://chat.corvane.com/api", true},
      {"https://CHAT.Corvane.COM/api", true},
      {"http://chat.corvane.com/api", false},
      {"https://corvane.com.evil.example/api", false},
      {"https://evilcorvane.com/api", false},
      {"https://.corvane.com/api", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedHost(c.url, "corvane.com"), c.allowed) << c.url;
}

// GoogleTest builds a new fixture for each test, so queued answers and recorded requests do not
// carry over from one to another.
class RemoteConfiguration : public ::testing::Test {
 protected:
  // Blocks the test until the fetch has finished on the pool, and rethrows its failure here. The
  // last argument is the domain that hosts have to belong to.
  AuthConfiguration fetch(const std::string& base) {
    return async::blockOn(pool, AuthConfiguration::remote(base, "com.corvane.chat:/auth/callback", "v1/auth-config",
                                                          &transport, identity(), "corvane.com"));
  }
  // Catches AuthError only; a TransportError passes through, so the transport test calls `fetch`
  // directly.
  AuthError failure(const std::string& base) {
    try {
      fetch(base);
    } catch (const AuthError& error) {
      return error;
    }
    ADD_FAILURE() << "remote configuration passed";
    return AuthError::cancelled();
  }

  async::ThreadPool pool{1};
  FakeTransport transport;
};

TEST_F(RemoteConfiguration, BuildsTheConfigurationFromTheDocument) {
  transport.answer(
      200,
      R"({"issuer":"https://id.corvane.com/api/auth","clientId":"c1","resource":"https://chat.corvane.com/api","x":1})");
  AuthConfiguration configuration = fetch("https://chat.corvane.com/api");
  // The redirect URI comes from the call and the scopes from `standardScopes()`, not from the
  // document. The unknown member "x" is ignored.
  EXPECT_EQ(configuration,
            (AuthConfiguration{"https://id.corvane.com/api/auth", "c1", "com.corvane.chat:/auth/callback",
                               "https://chat.corvane.com/api", AuthConfiguration::standardScopes(), true, false}));
  auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The base has no trailing slash and the path no leading one; they are joined with a single
  // slash.
  EXPECT_EQ(requests[0].url, "https://chat.corvane.com/api/v1/auth-config");
  EXPECT_EQ(requests[0].headers,
            (HeaderList{{"User-Agent", identity().userAgent()}, {"X-App-Version", identity().appVersionHeader()}}));
  EXPECT_EQ(requests[0].timeout, 20.0);
}

TEST_F(RemoteConfiguration, RefusesABaseOffTheDomainBeforeAnyRequest) {
  for (const char* base :
       {"http://chat.corvane.com/api", "https://chat.corvane.com.evil.example/api", "https://evilcorvane.com/api"}) {
    EXPECT_EQ(failure(base), AuthError::invalidResponse("auth config host")) << base;
  }
  // An empty record shows that the base is checked before anything is sent, not after an answer
  // has come.
  EXPECT_TRUE(transport.requests().empty());
}

TEST_F(RemoteConfiguration, RefusesBadDocuments) {
  // One answer for each of the four calls below: an issuer outside the domain, a complete document
  // with status 500, a document without "resource", and an array. Each is refused with the same
  // error.
  transport.answer(200, R"({"issuer":"https://id.elsewhere.example/api/auth","clientId":"c","resource":"r"})");
  transport.answer(500, R"({"issuer":"https://id.corvane.com/api/auth","clientId":"c","resource":"r"})");
  transport.answer(200, R"({"issuer":"https://id.corvane.com/api/auth","clientId":"c"})");
  transport.answer(200, "[]");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(failure("https://chat.corvane.com/api"), AuthError::invalidResponse("auth config"));
}

TEST_F(RemoteConfiguration, PassesTransportFailuresOn) {
  // The failure has to arrive as a TransportError, so that being offline is not reported as a bad
  // configuration document.
  transport.fail("offline");
  EXPECT_THROW(fetch("https://chat.corvane.com/api"), TransportError);
}

}  // namespace
}  // namespace corvane::app::kit
