// The development sign-in service: discovery, the authorisation redirect, the code exchange with
// its checks, refresh and revocation, and the tokens the chat API takes.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>

#include "crypto/ed25519.h"
#include "json/read.h"
#include "keys/base64.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

using SignInTest = ServerTest;

TEST_F(SignInTest, DiscoveryNamesTheIssuerAndItsEndpoints) {
  Reply reply = get("/api/auth/.well-known/openid-configuration");
  ASSERT_EQ(reply.status, 200) << reply.error;
  auto document = members(reply.body);
  // The issuer contains the port, which differs from run to run, so the expected addresses are
  // built from base().
  const std::string issuer = base() + "/api/auth";
  EXPECT_EQ(document["issuer"], issuer);
  EXPECT_EQ(document["authorization_endpoint"], issuer + "/oauth2/authorize");
  EXPECT_EQ(document["token_endpoint"], issuer + "/oauth2/token");
  EXPECT_EQ(document["revocation_endpoint"], issuer + "/oauth2/revoke");
  EXPECT_EQ(document["code_challenge_methods_supported"], R"(["S256"])");
}

TEST_F(SignInTest, AuthorizeRedirectsAtOnceWithCodeStateAndIssuer) {
  Authorization authorization = authorize("alice@example.test");
  EXPECT_EQ(authorization.redirect.status, 302);
  // The registered URI has no query of its own, so the issuer's parameters must begin with a
  // question mark.
  EXPECT_TRUE(authorization.redirect.headers["location"].starts_with(std::string(kRedirect) + "?"));
  // at() throws when the member is missing, which fails the test here instead of comparing an
  // empty text.
  EXPECT_FALSE(authorization.callback.at("code").empty());
  EXPECT_EQ(authorization.callback.at("state"), authorization.state);
  EXPECT_EQ(authorization.callback.at("iss"), base() + "/api/auth");
}

TEST_F(SignInTest, AuthorizeErrors) {
  // A redirect URI that is not registered is never redirected to.
  Authorization elsewhere = authorize("alice", "https://evil.example/cb");
  EXPECT_EQ(elsewhere.redirect.status, 400);
  EXPECT_EQ(elsewhere.redirect.headers.count("location"), 0u);
  // A hint that names no valid user goes back to the client as an error, with its state.
  Authorization nobody = authorize("a b/c");
  EXPECT_EQ(nobody.redirect.status, 302);
  EXPECT_EQ(nobody.callback["error"], "access_denied");
  EXPECT_EQ(nobody.callback["state"], nobody.state);
  // count() and not operator[], which would insert an empty entry for a missing name and hide the
  // difference between absent and empty.
  EXPECT_EQ(nobody.callback.count("code"), 0u);
}

// Follows one sign-in from the code to the signatures, checking them with the published key as an
// outside client would, without using the issuer's own code for it.
TEST_F(SignInTest, TokensCarryTheClaimsAndVerifyAgainstTheJwks) {
  Authorization authorization = authorize("alice@example.test");
  Reply reply = exchange(authorization);
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto tokens = members(reply.body);
  EXPECT_EQ(tokens["token_type"], "Bearer");
  EXPECT_FALSE(tokens["refresh_token"].empty());
  // Taken after the exchange, so the expiry checks below also show that the tokens are still valid
  // at this moment.
  const std::int64_t now_s = QDateTime::currentSecsSinceEpoch();

  auto access = claims(tokens["access_token"]);
  EXPECT_EQ(access["sub"], "alice");
  EXPECT_EQ(access["org_id"], "org-1");
  // The claim is a JSON number, which claims() hands over as its text.
  EXPECT_GT(std::stoll(access["exp"]), now_s);

  auto id = claims(tokens["id_token"]);
  EXPECT_EQ(id["iss"], base() + "/api/auth");
  EXPECT_EQ(id["aud"], kClient);
  // The nonce travelled from the authorisation request through the stored code into the id token.
  EXPECT_EQ(id["nonce"], authorization.nonce);
  EXPECT_GT(std::stoll(id["exp"]), now_s);

  // The JWKS key verifies both signatures.
  const auto jwks = json::parse_json_value(get("/api/auth/.well-known/jwks.json").body);
  ASSERT_TRUE(jwks);
  const json::Value* listed = jwks->find("keys");
  const json::Value::Array* keys_listed = listed != nullptr ? listed->as_array() : nullptr;
  // Exactly one key is expected, which lets the test take the front one without matching key ids.
  ASSERT_TRUE(keys_listed != nullptr && keys_listed->size() == 1);
  const std::string* x = keys_listed->front().find_text("x");
  ASSERT_NE(x, nullptr);
  const auto public_key = keys::from_b64url(*x);
  ASSERT_TRUE(public_key);
  for (const std::string& jwt : {tokens["access_token"], tokens["id_token"]}) {
    // The signature covers the encoded text before the last dot. For "h.p.s" the dot is at 3 and
    // the signed part is "h.p".
    const auto dot = jwt.rfind('.');
    const auto signature = keys::from_b64url(jwt.substr(dot + 1));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(crypto::ed25519_verify(
        *public_key, crypto::ByteView(reinterpret_cast<const std::uint8_t*>(jwt.data()), dot), *signature));
  }
}

// Each case changes one part of an otherwise good exchange, so the expected error can be traced to
// that part.
TEST_F(SignInTest, CodeExchangeRefusals) {
  struct Case {
    const char* name;
    // Nothing here means the verifier that belongs to the authorisation.
    std::optional<std::string> verifier;
    std::string redirect;
    std::string client;
    int status;
    const char* error;
  };
  // 43 allowed characters: well formed, so it gets past the format check and fails on the
  // comparison with the challenge. The "abc" case fails earlier, on its length.
  const std::string other_verifier(43, 'A');
  const std::vector<Case> cases{
      {"wrong verifier", other_verifier, kRedirect, kClient, 400, "invalid_grant"},
      {"short verifier", std::string("abc"), kRedirect, kClient, 400, "invalid_grant"},
      {"other redirect URI", std::nullopt, "com.corvane.chat:/auth/other", kClient, 400, "invalid_grant"},
      {"other client", std::nullopt, kRedirect, "someone-else", 401, "invalid_client"},
  };
  for (const Case& refused : cases) {
    // A new code for each case, because the retry at the end of a case uses its code up.
    Authorization authorization = authorize("alice");
    Reply reply = exchange(authorization, refused.redirect, refused.verifier, refused.client);
    EXPECT_EQ(reply.status, refused.status) << refused.name << ": " << reply.body;
    EXPECT_EQ(members(reply.body)["error"], refused.error) << refused.name;
    // A refused exchange used nothing up: the right one still works.
    if (refused.status == 400) {
      // Works because the issuer marks a code as used only after the redirect URI and the verifier
      // have passed.
      EXPECT_EQ(exchange(authorization).status, 200) << refused.name;
    }
  }
}

TEST_F(SignInTest, CodeUsedTwiceIsRefusedAndWithdrawsItsRefreshToken) {
  Authorization authorization = authorize("alice");
  Reply first = exchange(authorization);
  ASSERT_EQ(first.status, 200) << first.body;
  // The same code and verifier again: the request is correct in every part, and only the earlier
  // use makes it fail.
  Reply again = exchange(authorization);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(members(again.body)["error"], "invalid_grant");
  // The refresh token of the first, successful exchange. It was good until the code came back a
  // second time.
  Reply refresh = post_form("/api/auth/oauth2/token", {{"grant_type", "refresh_token"},
                                                       {"refresh_token", members(first.body)["refresh_token"]},
                                                       {"client_id", kClient}});
  EXPECT_EQ(refresh.status, 400) << refresh.body;
}

TEST_F(SignInTest, RefreshGivesAWorkingAccessTokenUntilRevoked) {
  auto tokens = sign_in("alice");
  const std::vector<std::pair<std::string, std::string>> refresh{
      {"grant_type", "refresh_token"}, {"refresh_token", tokens["refresh_token"]}, {"client_id", kClient}};
  Reply refreshed = post_form("/api/auth/oauth2/token", refresh);
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  const std::string access = members(refreshed.body)["access_token"];
  // Even within the same second the tokens differ, because each carries a new random token id.
  EXPECT_NE(access, tokens["access_token"]);
  EXPECT_EQ(chat_get(access, "/rooms").status, 200);

  // Another client cannot revoke it; its own can, and the refresh is refused from then on.
  EXPECT_EQ(post_form("/api/auth/oauth2/revoke", {{"token", tokens["refresh_token"]}, {"client_id", "other"}}).status,
            401);
  // The same refresh token a second time: a refresh does not use it up or replace it. This also
  // shows that the other client's attempt changed nothing.
  EXPECT_EQ(post_form("/api/auth/oauth2/token", refresh).status, 200);
  Reply revoked =
      post_form("/api/auth/oauth2/revoke",
                {{"token", tokens["refresh_token"]}, {"token_type_hint", "refresh_token"}, {"client_id", kClient}});
  EXPECT_EQ(revoked.status, 200);
  Reply after = post_form("/api/auth/oauth2/token", refresh);
  EXPECT_EQ(after.status, 400);
  EXPECT_EQ(members(after.body)["error"], "invalid_grant");
  // Revoking an unknown token is not an error (RFC 7009).
  EXPECT_EQ(post_form("/api/auth/oauth2/revoke", {{"token", "nothing"}, {"client_id", kClient}}).status, 200);
}

TEST_F(SignInTest, RevokedAccessTokenIsRefused) {
  auto tokens = sign_in("alice");
  // Shows that the token works first, so that the 401 at the end can only come from the
  // revocation.
  ASSERT_EQ(chat_get(tokens["access_token"], "/rooms").status, 200);
  // No type hint is sent. The issuer tries the text as a refresh token and then reads it as an
  // access token.
  EXPECT_EQ(post_form("/api/auth/oauth2/revoke", {{"token", tokens["access_token"]}, {"client_id", kClient}}).status,
            200);
  EXPECT_EQ(chat_get(tokens["access_token"], "/rooms").status, 401);
}

}  // namespace
}  // namespace corvane::devservice::server::testing
