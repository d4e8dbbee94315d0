/*
 * Checks how an AuthorizationRequest is built and how it judges the callback that comes back. The
 * tests build a request for a fixed client ID, split its URL into decoded items and compare order,
 * names and values with the request's own state, nonce and code verifier. The same request object
 * then reads callback URLs carrying its state, so the table of callbacks has to be assembled at
 * run time. PKCE is checked on its own against a published verifier and challenge pair, and that
 * function then serves to check the challenge in the URL.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>
#include <set>

#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/AuthorizationRequest.h"

namespace corvane::app::kit {
namespace {

// Overrides the client ID alone, so the tests can expect "client-1", while the redirect URI, scope
// and resource still come from the built-in deployment.
AuthConfiguration configuration() {
  AuthDeployment deployment = AuthDeployment::builtIn();
  deployment.chatClientId = "client-1";
  return AuthConfiguration::application(AuthAudience::customer, deployment);
}

// Keeps the order of the URL and any repeated names, which a map would lose; the tests index into
// the result by position. QUrlQuery leaves a literal "+" as it is, so this decoding alone can't
// show whether a plus sign was escaped.
std::vector<std::pair<std::string, std::string>> items(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto& [name, value] : QUrlQuery(QUrl(QString::fromStdString(url))).queryItems(QUrl::FullyDecoded)) {
    result.emplace_back(name.toStdString(), value.toStdString());
  }
  return result;
}

// An empty string passes too, so callers also check the length.
bool isBase64URL(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(PKCE, ChallengeMatchesTheRFC7636Example) {
  EXPECT_EQ(PKCE::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(AuthorizationRequest, LoginHintOnlyGivesTenItemsAfterTheEndpointsOwn) {
  SignInOptions options;
  options.loginHint = "a+b@example.com";
  AuthorizationRequest request(configuration(), "https://id.example/authorize?tenant=x", options);
  auto query = items(request.url);
  ASSERT_EQ(query.size(), 11u) << request.url;
  EXPECT_EQ(query[0], (std::pair<std::string, std::string>{"tenant", "x"}));
  const char* names[] = {"response_type", "client_id",      "redirect_uri",          "scope",     "resource", "state",
                         "nonce",         "code_challenge", "code_challenge_method", "login_hint"};
  // The endpoint's own "tenant" sits at index 0, so name i is expected at i + 1: "response_type"
  // at 1, "login_hint" at 10.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(query[i + 1].first, names[i]);
  EXPECT_EQ(query[1].second, "code");
  EXPECT_EQ(query[2].second, "client-1");
  EXPECT_EQ(query[3].second, "com.corvane.chat:/auth/callback");
  EXPECT_EQ(query[4].second, "openid profile email offline_access");
  EXPECT_EQ(query[6].second, request.state);
  EXPECT_EQ(query[7].second, request.nonce);
  EXPECT_EQ(query[8].second, PKCE::challenge(request.codeVerifier));
  EXPECT_EQ(query[9].second, "S256");
  // A form decoder (which reads "+" as a blank) still sees the hint intact.
  EXPECT_NE(request.url.find("login_hint=a%2Bb%40example.com"), std::string::npos) << request.url;
  EXPECT_EQ(query[10].second, "a+b@example.com");
}

TEST(AuthorizationRequest, OptionalItemsAppearOnlyWhenSet) {
  // The login hint is left unset and the maximum age is 0, which must still be sent because zero
  // is a set value. Nine fixed items plus these three give 12; with empty options, only the nine
  // remain.
  SignInOptions options{"org-7", std::nullopt, "login", 0};
  auto query = items(AuthorizationRequest(configuration(), "https://id.example/authorize", options).url);
  ASSERT_EQ(query.size(), 12u);
  EXPECT_EQ(query[9], (std::pair<std::string, std::string>{"org_hint", "org-7"}));
  EXPECT_EQ(query[10], (std::pair<std::string, std::string>{"prompt", "login"}));
  EXPECT_EQ(query[11], (std::pair<std::string, std::string>{"max_age", "0"}));
  EXPECT_EQ(items(AuthorizationRequest(configuration(), "https://id.example/authorize", {}).url).size(), 9u);
}

TEST(AuthorizationRequest, SecretsHaveTheirLengthsAndAreNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    AuthorizationRequest request(configuration(), "https://id.example/authorize", {});
    // In unpadded base64url, 16 bytes take 22 characters and 32 bytes take 43.
    EXPECT_EQ(request.state.size(), 22u);
    EXPECT_EQ(request.nonce.size(), 22u);
    EXPECT_EQ(request.codeVerifier.size(), 43u);
    for (const auto& text : {request.state, request.nonce, request.codeVerifier}) {
      EXPECT_TRUE(isBase64URL(text)) << text;
      // The set outlives the loop, so all nine values must differ, both between requests and
      // within one.
      EXPECT_TRUE(seen.insert(text).second);
    }
  }
}

TEST(AuthorizationRequest, CallbackTable) {
  const std::string issuer = "https://id.example/api/auth";
  AuthorizationRequest request(configuration(), "https://id.example/authorize", {});
  const std::string base = "com.corvane.chat:/auth/callback?";
  const std::string state = "state=" + request.state;
  // Each row sets either code or error. The rows also fix precedence: a wrong or missing state is
  // reported even when the callback carries an error or a code, and the first of two codes wins.
  struct Case {
    std::string query;
    std::optional<std::string> code;
    std::optional<AuthError> error;
  } cases[] = {
      {state + "&code=abc", "abc", std::nullopt},
      {state + "&code=abc&iss=" + issuer, "abc", std::nullopt},
      {state + "&code=abc&code=second", "abc", std::nullopt},
      {state + "&error=access_denied&error_description=no%20way", std::nullopt,
       AuthError::authorizationFailed("access_denied", "no way")},
      {state + "&error=access_denied", std::nullopt, AuthError::authorizationFailed("access_denied", std::nullopt)},
      {"state=wrong&error=access_denied", std::nullopt, AuthError::invalidResponse("state mismatch")},
      {"error=access_denied&code=abc", std::nullopt, AuthError::invalidResponse("state mismatch")},
      {"state&code=abc", std::nullopt, AuthError::invalidResponse("state mismatch")},
      {state + "&code=abc&iss=https://other.example", std::nullopt, AuthError::invalidResponse("issuer mismatch")},
      {state + "&code=abc&iss=", std::nullopt, AuthError::invalidResponse("issuer mismatch")},
      {state + "&code=", std::nullopt, AuthError::invalidResponse("missing code")},
      {state + "&code", std::nullopt, AuthError::invalidResponse("missing code")},
      {state, std::nullopt, AuthError::invalidResponse("missing code")},
  };
  // Neither branch needs a separate "should have thrown" check. A code returned where an error was
  // expected is compared with an empty c.code and fails, and an unexpected error fails against an
  // empty c.error in the same way.
  for (const auto& c : cases) {
    try {
      // One request serves all rows, so reading a code must not use up its state.
      std::string code = request.code(base + c.query, issuer);
      EXPECT_EQ(std::optional(code), c.code) << c.query;
    } catch (const AuthError& error) {
      EXPECT_EQ(std::optional(error), c.error) << c.query << ": " << error.what();
    }
  }
  // Unlike the rows above, this URL has no query at all, not even the "?".
  EXPECT_THROW(request.code("com.corvane.chat:/auth/callback", issuer), AuthError);
}

}  // namespace
}  // namespace corvane::app::kit
